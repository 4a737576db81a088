// Recovery file names, payloads and the folder scan.
#include "app/recovery.hpp"

#include <algorithm>
#include <exception>

#include <openssl/evp.h>

#include "text/utf8.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

std::string key_digest(std::u32string_view document_key) {
  std::u32string key(document_key);
  for (char32_t& c : key)
    if (!text::is_scalar(c)) c = U'?';
  const std::string bytes = text::to_utf8(key);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0x0F];
  }
  return out;
}

std::string recovery_file_name(std::u32string_view document_key, unsigned ordinal) {
  std::string name = key_digest(document_key);
  if (ordinal > 1) name += "#" + std::to_string(ordinal);
  return name + ".json";
}

json recovery_payload(const json& state, std::u32string_view document_key, double saved_at) {
  json payload = json::object();
  payload["version"] = 1;
  payload["saved_at"] = saved_at;
  payload["document_key"] = text::to_utf8(document_key);
  payload["state"] = state;
  return payload;
}

recovery_scan scan_recovery_folder(const fs::path& folder) {
  recovery_scan scan;
  std::vector<std::string> names;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.ends_with(".json")) names.push_back(std::move(name));
    }
  } catch (const std::exception& e) {
    scan.listed = false;
    scan.list_error = e.what();
    return scan;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    json payload;
    try {
      payload = io::read_json_file(folder / name);
    } catch (const std::exception& e) {
      scan.unreadable_files.push_back({name, e.what()});
      continue;
    }
    json state = json::object();
    std::u32string key;
    if (payload.is_object()) {
      if (const auto it = payload.find("state"); it != payload.end()) state = *it;
      if (const auto it = payload.find("document_key"); it != payload.end() && !it->is_null())
        key = text::from_utf8_lossy(it->is_string() ? it->get<std::string>() : io::is_unusable(*it) ? io::json_text(*it) : it->dump());
    }
    if (!state.is_object() || !state.contains("content")) {
      scan.unusable_files.push_back(folder / name);
      continue;
    }
    scan.usable.push_back({folder / name, std::move(state), std::move(key)});
  }
  return scan;
}

std::string recovery_question(std::size_t count) {
  return "Velmora found " + std::to_string(count) + " recovered document" + (count == 1 ? "" : "s") +
         " from an interrupted session.\n\nRecover them now?";
}

std::u32string recovered_message(std::size_t count) {
  return U"Recovered " + text::from_utf8(std::to_string(count)) + (count == 1 ? U" document." : U" documents.");
}

}  // namespace velmora::app
