// The file system through std::filesystem, the same on every system.
#pragma once

#include <memory>

#include "speech/platform/platform.hpp"

namespace velmora::speech::platform {

std::shared_ptr<file_system> make_std_file_system();

}  // namespace velmora::speech::platform
