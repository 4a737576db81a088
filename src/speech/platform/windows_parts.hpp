// The Windows pieces with files of their own: the COM automation client and
// the shell's special folders.
#pragma once

#include <memory>

#include "speech/platform/platform.hpp"

namespace velmora::speech::platform {

std::shared_ptr<com_client> make_windows_com_client();
std::shared_ptr<special_folders> make_windows_special_folders();

}  // namespace velmora::speech::platform
