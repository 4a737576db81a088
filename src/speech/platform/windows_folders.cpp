// The shell's special folders through SHGetFolderPathW.
//
// Our folder numbers are taken before the shell's header is read, since it
// defines the same names as macros; they must equal the shell's, except
// CSIDL_MYDOCUMENTS, which some SDK headers define as CSIDL_PERSONAL (5)
// where the shell uses 12.
#include "speech/winpaths.hpp"

namespace {
using P = velmora::speech::winpaths::PathConstants;
constexpr int desktop = P::CSIDL_DESKTOP, personal = P::CSIDL_PERSONAL, appdata = P::CSIDL_APPDATA,
              local_appdata = P::CSIDL_LOCAL_APPDATA, program_files = P::CSIDL_PROGRAM_FILES,
              system_folder = P::CSIDL_SYSTEM, common_documents = P::CSIDL_COMMON_DOCUMENTS,
              admin_tools = P::CSIDL_ADMINTOOLS, cdburn_area = P::CSIDL_CDBURN_AREA,
              computers_near_me = P::CSIDL_COMPUTERSNEARME, my_documents = P::CSIDL_MYDOCUMENTS;
}  // namespace

// windows.h first: the other Windows headers build on it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include "speech/platform/windows_parts.hpp"

static_assert(desktop == CSIDL_DESKTOP && personal == CSIDL_PERSONAL && appdata == CSIDL_APPDATA);
static_assert(local_appdata == CSIDL_LOCAL_APPDATA && program_files == CSIDL_PROGRAM_FILES);
static_assert(system_folder == CSIDL_SYSTEM && common_documents == CSIDL_COMMON_DOCUMENTS);
static_assert(admin_tools == CSIDL_ADMINTOOLS && cdburn_area == CSIDL_CDBURN_AREA);
static_assert(computers_near_me == CSIDL_COMPUTERSNEARME && my_documents == 12);

namespace velmora::speech::platform {
namespace {

class win_special_folders : public special_folders {
 public:
  std::int32_t folder_path(int csidl, char16_t* buffer) override {
    return static_cast<std::int32_t>(
        SHGetFolderPathW(nullptr, csidl, nullptr, 0, reinterpret_cast<wchar_t*>(buffer)));
  }
};

}  // namespace

std::shared_ptr<special_folders> make_windows_special_folders() {
  return std::make_shared<win_special_folders>();
}

}  // namespace velmora::speech::platform
