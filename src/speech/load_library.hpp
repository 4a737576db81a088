// Loads a screen reader's client library from the kit's library folder,
// "lib" inside the folder "speechkit" beside the executable.
#pragma once

#include <memory>
#include <string>

#include "speech/platform/platform.hpp"

namespace velmora::speech {

// With `cdll` true the library's functions are called in the C calling
// convention, otherwise in the Windows standard one. A library found in
// neither the kit's folder nor the alternative one fails to load with the
// loader's error (platform::os_error), which no back-end turns into a
// decline.
std::shared_ptr<platform::library> load_library(const std::string& libname, bool cdll = false,
                                                const platform::services& p = platform::native());

}  // namespace velmora::speech
