// Writing and reading the state files' JSON.
#include "app/json_store.hpp"

#include "app/documents_io.hpp"
#include "text/utf8.hpp"

namespace velmora::app {

std::string json_text(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::strict); }

json read_json_file(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_regular_file(path);
  } catch (const document_error& e) {
    throw json_file_error(e.what());
  }
  // The parser would skip a byte-order mark by itself; the files never have one.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    throw json_file_error("The file begins with a byte-order mark: " + path.string());
  try {
    (void)text::from_utf8(bytes);
  } catch (const text::utf8_error& e) {
    throw json_file_error(std::string("The file is not valid UTF-8 (") + e.what() + "): " + path.string());
  }
  try {
    return json::parse(bytes);
  } catch (const json::exception& e) {
    throw json_file_error(std::string("The file is not valid JSON (") + e.what() + "): " + path.string());
  }
}

}  // namespace velmora::app
