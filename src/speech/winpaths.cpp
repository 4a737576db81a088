// Special-folder lookups: one shell call per request into a fresh buffer.
#include "speech/winpaths.hpp"

#include <array>
#include <string>

namespace velmora::speech::winpaths {

// Returns its argument unchanged only when it is 0. Any other value throws WinPathsException with
// the decimal code at the end of the message, so -5 reads "Failed to retrieve windows path: -5".
std::int32_t _err_unless_zero(std::int32_t result) {
  if (result != 0)
    throw WinPathsException("Failed to retrieve windows path: " + std::to_string(result));
  return result;
}

// The buffer starts zeroed, so if folder_path succeeds but writes nothing, the result is an empty
// path.
std::filesystem::path _get_path_buf(int csidl, platform::special_folders& folders) {
  std::array<char16_t, MAX_PATH_CHARS + 1> buffer{};  // one spare unit keeps it terminated
  // A failure throws before the buffer is read, so no partly filled path is ever returned.
  _err_unless_zero(folders.folder_path(csidl, buffer.data()));
  // The u16string stops at the first zero unit, so the path is as long as the folder string, not
  // 261 units.
  return std::filesystem::path(std::u16string(buffer.data()));
}

using P = PathConstants;
// Each getter is a single _get_path_buf call with its own CSIDL value. It passes on any
// WinPathsException, and there is no fallback path.
std::filesystem::path get_local_appdata(folder& f) {
  return _get_path_buf(P::CSIDL_LOCAL_APPDATA, f);
}
std::filesystem::path get_appdata(folder& f) { return _get_path_buf(P::CSIDL_APPDATA, f); }
std::filesystem::path get_desktop(folder& f) { return _get_path_buf(P::CSIDL_DESKTOP, f); }
std::filesystem::path get_programs(folder& f) { return _get_path_buf(P::CSIDL_PROGRAMS, f); }
std::filesystem::path get_admin_tools(folder& f) { return _get_path_buf(P::CSIDL_ADMINTOOLS, f); }
std::filesystem::path get_common_admin_tools(folder& f) {
  return _get_path_buf(P::CSIDL_COMMON_ADMINTOOLS, f);
}
std::filesystem::path get_common_appdata(folder& f) {
  return _get_path_buf(P::CSIDL_COMMON_APPDATA, f);
}
std::filesystem::path get_common_documents(folder& f) {
  return _get_path_buf(P::CSIDL_COMMON_DOCUMENTS, f);
}
std::filesystem::path get_cookies(folder& f) { return _get_path_buf(P::CSIDL_COOKIES, f); }
std::filesystem::path get_history(folder& f) { return _get_path_buf(P::CSIDL_HISTORY, f); }
std::filesystem::path get_internet_cache(folder& f) {
  return _get_path_buf(P::CSIDL_INTERNET_CACHE, f);
}
std::filesystem::path get_my_pictures(folder& f) { return _get_path_buf(P::CSIDL_MYPICTURES, f); }
std::filesystem::path get_personal(folder& f) { return _get_path_buf(P::CSIDL_PERSONAL, f); }
std::filesystem::path get_program_files(folder& f) {
  return _get_path_buf(P::CSIDL_PROGRAM_FILES, f);
}
std::filesystem::path get_program_files_common(folder& f) {
  return _get_path_buf(P::CSIDL_PROGRAM_FILES_COMMON, f);
}
std::filesystem::path get_system(folder& f) { return _get_path_buf(P::CSIDL_SYSTEM, f); }
std::filesystem::path get_windows(folder& f) { return _get_path_buf(P::CSIDL_WINDOWS, f); }
std::filesystem::path get_favorites(folder& f) { return _get_path_buf(P::CSIDL_FAVORITES, f); }
std::filesystem::path get_startup(folder& f) { return _get_path_buf(P::CSIDL_STARTUP, f); }
std::filesystem::path get_recent(folder& f) { return _get_path_buf(P::CSIDL_RECENT, f); }

}  // namespace velmora::speech::winpaths
