// The Windows shell's special folders (CSIDL values), looked up through the
// shell's folder-path function one folder at a time, never cached.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "speech/platform/platform.hpp"

namespace velmora::speech::winpaths {

// CSIDL numbers handed to the shell's folder-path function. Twenty of them have a get_ function
// below. The rest, such as CSIDL_SENDTO, can only be used through a direct _get_path_buf call.
struct PathConstants {
  static constexpr int CSIDL_DESKTOP = 0;
  static constexpr int CSIDL_PROGRAMS = 2;
  static constexpr int CSIDL_PERSONAL = 5;
  static constexpr int CSIDL_FAVORITES = 6;
  static constexpr int CSIDL_STARTUP = 7;
  static constexpr int CSIDL_RECENT = 8;
  static constexpr int CSIDL_SENDTO = 9;
  static constexpr int CSIDL_BITBUCKET = 10;
  static constexpr int CSIDL_STARTMENU = 11;
  // A folder of its own (12); some SDK headers define it as CSIDL_PERSONAL.
  static constexpr int CSIDL_MYDOCUMENTS = 12;
  static constexpr int CSIDL_MYMUSIC = 13;
  static constexpr int CSIDL_MYVIDEO = 14;
  // The numbering has gaps: 15, 50 to 52 and 60 have no name here.
  static constexpr int CSIDL_DESKTOPDIRECTORY = 16;
  static constexpr int CSIDL_DRIVES = 17;
  static constexpr int CSIDL_NETWORK = 18;
  static constexpr int CSIDL_NETHOOD = 19;
  static constexpr int CSIDL_FONTS = 20;
  static constexpr int CSIDL_TEMPLATES = 21;
  static constexpr int CSIDL_COMMON_STARTMENU = 22;
  static constexpr int CSIDL_COMMON_PROGRAMS = 23;
  static constexpr int CSIDL_COMMON_STARTUP = 24;
  static constexpr int CSIDL_COMMON_DESKTOPDIRECTORY = 25;
  static constexpr int CSIDL_APPDATA = 26;
  static constexpr int CSIDL_PRINTHOOD = 27;
  static constexpr int CSIDL_LOCAL_APPDATA = 28;
  static constexpr int CSIDL_ALTSTARTUP = 29;
  static constexpr int CSIDL_COMMON_ALTSTARTUP = 30;
  static constexpr int CSIDL_COMMON_FAVORITES = 31;
  static constexpr int CSIDL_INTERNET_CACHE = 32;
  static constexpr int CSIDL_COOKIES = 33;
  static constexpr int CSIDL_HISTORY = 34;
  static constexpr int CSIDL_COMMON_APPDATA = 35;
  static constexpr int CSIDL_WINDOWS = 36;
  static constexpr int CSIDL_SYSTEM = 37;
  static constexpr int CSIDL_PROGRAM_FILES = 38;
  static constexpr int CSIDL_MYPICTURES = 39;
  static constexpr int CSIDL_PROFILE = 40;
  static constexpr int CSIDL_SYSTEMX86 = 41;
  static constexpr int CSIDL_PROGRAM_FILESX86 = 42;
  static constexpr int CSIDL_PROGRAM_FILES_COMMON = 43;
  static constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 44;
  static constexpr int CSIDL_COMMON_TEMPLATES = 45;
  static constexpr int CSIDL_COMMON_DOCUMENTS = 46;
  static constexpr int CSIDL_COMMON_ADMINTOOLS = 47;
  static constexpr int CSIDL_ADMINTOOLS = 48;
  static constexpr int CSIDL_CONNECTIONS = 49;
  static constexpr int CSIDL_COMMON_MUSIC = 53;
  static constexpr int CSIDL_COMMON_PICTURES = 54;
  static constexpr int CSIDL_COMMON_VIDEO = 55;
  static constexpr int CSIDL_RESOURCES = 56;
  static constexpr int CSIDL_RESOURCES_LOCALIZED = 57;
  static constexpr int CSIDL_COMMON_OEM_LINKS = 58;
  static constexpr int CSIDL_CDBURN_AREA = 59;
  static constexpr int CSIDL_COMPUTERSNEARME = 61;
};

// Thrown by _err_unless_zero. The failing code survives only as text in what(); no field holds it.
class WinPathsException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The buffer in _get_path_buf holds this many units plus one, 261 in all.
inline constexpr int MAX_PATH_CHARS = 260;  // the shell's MAX_PATH

// `result` when it is 0 (S_OK); any other code, S_FALSE too, is a failure.
std::int32_t _err_unless_zero(std::int32_t result);
// Asks folders.folder_path to fill a zeroed buffer of MAX_PATH_CHARS + 1 units and returns the
// zero-terminated text as a path. A non-zero result throws WinPathsException.
std::filesystem::path _get_path_buf(int csidl, platform::special_folders& folders);

using folder = platform::special_folders;
// Every getter works through the special_folders object the caller passes by reference, so each
// call goes to the shell again.
std::filesystem::path get_local_appdata(folder& f);
std::filesystem::path get_appdata(folder& f);
std::filesystem::path get_desktop(folder& f);
std::filesystem::path get_programs(folder& f);
std::filesystem::path get_admin_tools(folder& f);
std::filesystem::path get_common_admin_tools(folder& f);
std::filesystem::path get_common_appdata(folder& f);
std::filesystem::path get_common_documents(folder& f);
std::filesystem::path get_cookies(folder& f);
std::filesystem::path get_history(folder& f);
std::filesystem::path get_internet_cache(folder& f);
std::filesystem::path get_my_pictures(folder& f);
std::filesystem::path get_personal(folder& f);
// An alias, not a separate lookup: it resolves CSIDL_PERSONAL (5) and never asks for
// CSIDL_MYDOCUMENTS (12).
inline constexpr auto& get_my_documents = get_personal;
// The x86 variants CSIDL_PROGRAM_FILESX86 (42) and CSIDL_PROGRAM_FILES_COMMONX86 (44) have
// constants but no getter.
std::filesystem::path get_program_files(folder& f);
std::filesystem::path get_program_files_common(folder& f);
// Uses CSIDL_SYSTEM (37); CSIDL_SYSTEMX86 (41) has no getter.
std::filesystem::path get_system(folder& f);
std::filesystem::path get_windows(folder& f);
std::filesystem::path get_favorites(folder& f);
std::filesystem::path get_startup(folder& f);
std::filesystem::path get_recent(folder& f);

}  // namespace velmora::speech::winpaths
