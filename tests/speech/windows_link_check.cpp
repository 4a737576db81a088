// The Windows cross-build's program: it links the speech kit with its Windows
// platform layer and reaches every piece, so the build proves that the
// Windows code compiles and links. It is not run here.
#include <cstdio>

#include "speech/app_paths.hpp"
#include "speech/auto.hpp"
#include "speech/backends.hpp"
#include "speech/libload.hpp"
#include "speech/speak.hpp"
#include "speech/winpaths.hpp"

int main() {
  using namespace velmora::speech;
  try {
    velmora::create_speaker();
    velmora::speak("Velmora speaks.", true);
    std::printf("%s\n", app_paths::get_executable().string().c_str());
    std::printf("%s\n", app_paths::documents_path().string().c_str());
    std::printf("%s\n", winpaths::get_local_appdata(*platform::native().folders).string().c_str());
    std::printf("%s\n", libload::find_library_path("nvdaControllerClient32").string().c_str());
    std::printf("%zu\n", find_datafiles().size());
    std::printf("%s\n", platform::native().cp932->encode(u"caf\u00e9").c_str());
    app_paths::start_file(app_paths::app_path());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
