// The check before a save, on POSIX: one stat, and the file's bytes only
// when the stat says something happened to it or cannot vouch that nothing
// did; and what a tab's stored copies say of its file.
#include "io/file_state.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

#include "io/documents_io.hpp"
#include "text/line_ends.hpp"

namespace velmora::io {

namespace {

using json = nlohmann::ordered_json;
constexpr std::int64_t SECOND = 1'000'000'000;

// The tab's text is held with line feeds; the file may have been opened
// with CR LF and merely touched since.
bool same_text(const std::string& bytes, std::string_view lf_text) {
  return bytes == lf_text || (bytes.find('\r') != std::string::npos && text::lf_only(bytes) == lf_text);
}

bool holds_what_is_known(const std::string& bytes, const file_baseline& known, std::string_view initial_text) {
  if (known.holds_initial_text) return same_text(bytes, initial_text);
  return text_digest(text::lf_only(bytes)) == *known.sha256;
}

std::optional<std::int64_t> whole(const json& v, std::int64_t lowest) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer() && v.get<std::int64_t>() >= lowest) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> unsigned_whole(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

bool is_digest(const json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

file_stamp stamp_of(const struct stat& st) {
  return {.device = static_cast<std::uint64_t>(st.st_dev),
          .inode = static_cast<std::uint64_t>(st.st_ino),
          .size = static_cast<std::int64_t>(st.st_size),
          .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * SECOND + st.st_mtim.tv_nsec,
          .changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * SECOND + st.st_ctim.tv_nsec};
}

std::optional<file_stamp> current_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

std::int64_t clock_now_ns() {
  // The reading the kernel stamps files with, which lags the exact clock by
  // up to a tick or more under load: a write after this moment carries this
  // time or a later one.
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * SECOND + now.tv_nsec;
}

std::string text_digest(std::string_view lf_text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(lf_text.data(), lf_text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0x0F];
  }
  return out;
}

std::int64_t time_granularity_ns(const file_stamp& stamp) {
  const std::int64_t fraction = ((stamp.modified_ns % SECOND) + SECOND) % SECOND;
  if (fraction == 0) return 2 * SECOND;
  std::int64_t unit = 1;
  while (unit < SECOND / 10 && fraction % (unit * 10) == 0) unit *= 10;
  return unit;
}

bool stamp_is_racy(const file_stamp& stamp, std::int64_t taken_ns, std::int64_t granularity_ns) {
  if (taken_ns <= 0) return true;
  // A write in place after the stamp moves the change time on, unless it
  // falls in the same tick; the modification time may have been set ahead.
  const std::int64_t latest = std::max(stamp.modified_ns, stamp.changed_ns);
  // Written as a difference: a time far in the future must not wrap round.
  return latest > taken_ns || taken_ns - latest < granularity_ns;
}

file_baseline changes_stored_in(const std::filesystem::path& stored_copy) {
  if (const auto stamp = current_stamp(stored_copy)) return file_baseline::stored_changes(stamp->modified_ns);
  return file_baseline::nothing_known();
}

file_baseline chosen_to_replace(const std::filesystem::path& path) {
  file_baseline known = file_baseline::nothing_known();
  known.chosen = true;
  const std::int64_t taken = clock_now_ns();
  file_stamp read{};
  try {
    known.sha256 = text_digest(text::lf_only(read_regular_file(path, &read)));
  } catch (const document_error&) {
    return known;  // nothing there, or nothing a save could replace: the write says which
  }
  known.stamp = read;
  known.stamp_taken_ns = taken;
  return known;
}

file_check check_file(const std::filesystem::path& path, const file_baseline& known, std::string_view initial_text,
                      file_baseline* refreshed, std::int64_t granularity_ns) {
  // Before the stat: the clock vouches for a stamp only from when it was read.
  const std::int64_t taken = clock_now_ns();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    // A path that cannot be looked at cannot be written either: the write
    // reports why.
    return errno == ENOENT || errno == ENOTDIR ? file_check::missing : file_check::unchanged;
  // A folder or a device is no work of anyone's that a save could replace;
  // the write refuses it with its own error.
  if (!S_ISREG(st.st_mode)) return file_check::unchanged;
  const file_stamp now = stamp_of(st);
  const auto granularity = [granularity_ns](const file_stamp& s) {
    return granularity_ns > 0 ? granularity_ns : time_granularity_ns(s);
  };
  if (known.stamp && *known.stamp == now && !stamp_is_racy(now, known.stamp_taken_ns, granularity(now)))
    return file_check::unchanged;
  if (known.holds_initial_text || known.sha256) {
    std::string bytes;
    file_stamp read{};
    try {
      bytes = read_regular_file(path, &read);
    } catch (const document_error&) {
      return file_check::changed;
    }
    if (!holds_what_is_known(bytes, known, initial_text)) return file_check::changed;
    if (refreshed && !stamp_is_racy(read, taken, granularity(read))) {
      *refreshed = known;
      refreshed->stamp = read;
      refreshed->stamp_taken_ns = taken;
    }
    return file_check::unchanged;
  }
  if (known.stored_at_ns && now.modified_ns <= *known.stored_at_ns) return file_check::unchanged;
  return file_check::changed;
}

void bring_up_to_date(file_baseline& known, const std::filesystem::path& path, std::string_view initial_text,
                      std::int64_t granularity_ns) {
  if (known.holds_initial_text && !known.sha256) known.sha256 = text_digest(initial_text);
  if (known.sha256) {
    if (!known.stamp) return;
    const std::int64_t granularity = granularity_ns > 0 ? granularity_ns : time_granularity_ns(*known.stamp);
    // Trusted already, or not yet past its window (a time in the future
    // never is): nothing to read.
    if (!stamp_is_racy(*known.stamp, known.stamp_taken_ns, granularity) ||
        stamp_is_racy(*known.stamp, clock_now_ns(), granularity))
      return;
    // Another stamp now: the next save compares, as it must anyway.
    if (current_stamp(path) != known.stamp) return;
    file_baseline refreshed;
    if (check_file(path, known, initial_text, &refreshed, granularity_ns) == file_check::unchanged && refreshed.stamp)
      known = std::move(refreshed);
    return;
  }
  if (!known.stored_at_ns || known.stamp) return;
  // The earlier form's rule, turned into what the file holds while the rule
  // still vouches for it. Nothing there: nothing to vouch for yet.
  if (!current_stamp(path)) return;
  const std::int64_t taken = clock_now_ns();
  file_stamp read{};
  std::string bytes;
  try {
    bytes = read_regular_file(path, &read);
  } catch (const document_error&) {
    known = file_baseline::nothing_known();
    return;
  }
  if (read.modified_ns > *known.stored_at_ns) {
    known = file_baseline::nothing_known();
    return;
  }
  known = {read, taken, false, text_digest(text::lf_only(bytes)), std::nullopt};
}

json file_value(const file_baseline& known) {
  if (!known.sha256 && !known.chosen) return nullptr;
  json v = json::object();
  if (known.stamp && known.sha256) {
    v["device"] = known.stamp->device;
    v["inode"] = known.stamp->inode;
    v["size"] = known.stamp->size;
    v["modified_ns"] = known.stamp->modified_ns;
    v["changed_ns"] = known.stamp->changed_ns;
    v["stamp_taken_ns"] = known.stamp_taken_ns;
  } else {
    for (const char* key : {"device", "inode", "size", "modified_ns", "changed_ns", "stamp_taken_ns"}) v[key] = nullptr;
  }
  v["sha256"] = known.sha256 ? json(*known.sha256) : json(nullptr);
  v["chosen"] = known.chosen;
  return v;
}

file_baseline file_baseline_of(const json& value) {
  if (!value.is_object()) return file_baseline::nothing_known();
  file_baseline known = file_baseline::nothing_known();
  const auto chosen = value.find("chosen");
  known.chosen = chosen != value.end() && chosen->is_boolean() && chosen->get<bool>();
  const auto sha = value.find("sha256");
  if (sha == value.end() || !is_digest(*sha)) return known;
  known.sha256 = sha->get<std::string>();
  const auto part = [&value](const char* key) -> const json& {
    static const json none;
    const auto it = value.find(key);
    return it == value.end() ? none : *it;
  };
  const auto device = unsigned_whole(part("device"));
  const auto inode = unsigned_whole(part("inode"));
  const auto size = whole(part("size"), 0);
  const auto modified = whole(part("modified_ns"), std::numeric_limits<std::int64_t>::min());
  const auto changed = whole(part("changed_ns"), std::numeric_limits<std::int64_t>::min());
  const auto taken = whole(part("stamp_taken_ns"), 0);
  if (device && inode && size && modified && changed) {
    known.stamp = file_stamp{*device, *inode, *size, *modified, *changed};
    known.stamp_taken_ns = taken.value_or(0);
  }
  return known;
}

file_baseline restored_baseline(const json& record, file_baseline earlier_form) {
  if (record.is_object())
    if (const auto it = record.find("file"); it != record.end()) return file_baseline_of(*it);
  return earlier_form;
}

}  // namespace velmora::io
