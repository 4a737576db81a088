// Creates COM automation objects from a list of ProgIDs, with one retry
// after clearing a stale wrapper cache.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "speech/platform/platform.hpp"

namespace velmora::speech {

using com_ptr = std::shared_ptr<platform::com_object>;

// Makes the wrapper cache writable and has the client check its folder.
void prepare_gencache(platform::com_client& com);

// The object of the first ProgID that can be created; platform::com_error
// "Unable to load any of the provided com objects." when none can. A
// failure of another kind passes on at once.
com_ptr load_com(const std::vector<std::string>& progids, platform::com_client& com);

// load_com; on a missing-member error (a stale wrapper cache) it discards the
// loaded wrappers, deletes %LOCALAPPDATA%\Temp\gen_py and tries once more.
// The COM back-ends create their objects through this only.
com_ptr _load_com(const std::vector<std::string>& progids, const platform::services& p);

}  // namespace velmora::speech
