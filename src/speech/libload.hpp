// A general library loader: builds a library's file name for the running
// platform from a bare name (prefix, extension, a folder per process width)
// and loads it with the platform's convention.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "speech/platform/platform.hpp"

namespace velmora::speech::libload {

inline constexpr const char* VERSION = "1.0";

class LibraryLoadError : public platform::os_error {
 public:
  using platform::os_error::os_error;
};

// The platform has no entry in the table.
class missing_entry : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

struct platform_type {
  platform::convention loader;
  platform::convention functype;
  std::string prefix;
  std::string extension;
};

// The table for a process started on `os_name`: Linux and Darwin always,
// Windows only when started there.
std::map<std::string, platform_type> TYPES(const std::string& os_name);

using platform::services;

std::filesystem::path find_library_path(const std::string& libname,
                                        const std::filesystem::path& x86_path = ".",
                                        const std::filesystem::path& x64_path = ".",
                                        const services& p = platform::native());
platform::convention get_functype(const services& p = platform::native());
std::string get_library_extension(const services& p = platform::native());
std::shared_ptr<platform::library> _do_load(const std::filesystem::path& file,
                                            const services& p = platform::native());
std::shared_ptr<platform::library> load_library(const std::string& library,
                                                const std::filesystem::path& x86_path = ".",
                                                const std::filesystem::path& x64_path = ".",
                                                const services& p = platform::native());

}  // namespace velmora::speech::libload
