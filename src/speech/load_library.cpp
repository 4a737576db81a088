// Client-library lookup: the kit's own folder first, then the alternative
// layout inside the application folder.
#include "speech/load_library.hpp"

#include "speech/app_paths.hpp"

namespace velmora::speech {

std::shared_ptr<platform::library> load_library(const std::string& libname, bool cdll,
                                                const platform::services& p) {
  using namespace app_paths;
  std::filesystem::path path = is_frozen() ? embedded_data_path(p) / "speechkit" / "lib" / libname
                                           : module_path(component::speechkit, p) / "lib" / libname;
  if (!p.files->exists(path)) {
    auto alternative = embedded_data_path(p) / "lib" / "speechkit" / "lib" / libname;
    if (p.files->exists(alternative)) path = alternative;
  }
  return p.loader->load(path, cdll ? platform::convention::c : platform::convention::stdcall);
}

}  // namespace velmora::speech
