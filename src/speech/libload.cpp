// The platform table and the lookups on it, made afresh at every call.
#include "speech/libload.hpp"

namespace velmora::speech::libload {
namespace {

// Each public function below calls this anew, so the system is asked its name at every call. The
// table is built for that same name, so a "Windows" name finds the row that only then exists, and
// any name with no row, such as the empty string, throws missing_entry.
platform_type entry(const services& p) {
  const auto os = p.system->os_name();
  const auto types = TYPES(os);
  auto it = types.find(os);
  if (it == types.end())
    throw missing_entry("no library loader is known for the system '" + os + "'");
  return it->second;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// The map is rebuilt at each call. A caller passing "Linux" gets two rows, and a caller passing
// "Windows" gets three.
std::map<std::string, platform_type> TYPES(const std::string& os_name) {
  using platform::convention;
  std::map<std::string, platform_type> t{
      {"Linux", {convention::c, convention::c, "lib", ".so"}},
      {"Darwin", {convention::c, convention::c, "lib", ".dylib"}},
  };
  // Only the Windows row uses the stdcall convention and an empty prefix. Both Linux and Darwin
  // load and call in the C convention.
  if (os_name == "Windows")
    t.emplace("Windows", platform_type{convention::stdcall, convention::stdcall, "", ".dll"});
  return t;
}

std::filesystem::path find_library_path(const std::string& libname,
                                        const std::filesystem::path& x86_path,
                                        const std::filesystem::path& x64_path, const services& p) {
  const auto e = entry(p);
  // Take a 64-bit Linux process with the default folders and libname "espeak". This gives
  // "./libespeak", and the next line makes it "./libespeak.so".
  auto path = (p.system->is_32bit() ? x86_path : x64_path) / (e.prefix + libname);
  path += e.extension;  // always, even when the name already ends with it
  // A relative result is anchored at the file system's current folder and then normalised. With
  // "/work", "./libespeak.so" becomes "/work/libespeak.so". Nothing here checks that the file
  // exists.
  return (path.is_absolute() ? path : p.files->current_folder() / path).lexically_normal();
}

platform::convention get_functype(const services& p) { return entry(p).functype; }

std::string get_library_extension(const services& p) { return entry(p).extension; }

std::shared_ptr<platform::library> _do_load(const std::filesystem::path& file, const services& p) {
  // The loader convention comes from the table row, and the loader hands back the library it
  // already holds for the same path and convention.
  return p.loader->load(file, entry(p).loader);
}

std::shared_ptr<platform::library> load_library(const std::string& library,
                                                const std::filesystem::path& x86_path,
                                                const std::filesystem::path& x64_path,
                                                const services& p) {
  const auto path = find_library_path(library, x86_path, x64_path, p);
  // A failing load normally throws os_error from the loader. This check only turns an empty
  // pointer into LibraryLoadError, naming both the bare library name and the full path tried.
  if (auto lib = _do_load(path, p)) return lib;
  throw LibraryLoadError("unable to load " + quoted(library) +
                         ". Provided library path: " + quoted(path.string()));
}

}  // namespace velmora::speech::libload
