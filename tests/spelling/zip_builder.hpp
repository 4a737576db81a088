// Writes ZIP archives for tests with libzip, which stores any member name
// as given ("../x", "\x", "C:\x") and any file type (links, devices), so the
// tests can build the hostile archives a server might send.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::testing {

struct zip_member {
  enum kind_t { file, folder, symlink, fifo };
  std::string name;
  std::string data;  // a file's bytes, or a link's target
  kind_t kind = file;
};

inline void write_zip(const std::filesystem::path& archive, const std::vector<zip_member>& members) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) throw std::runtime_error("zip_open failed");
  for (const auto& m : members) {
    zip_int64_t index = -1;
    if (m.kind == zip_member::folder) {
      index = zip_dir_add(z, m.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
      index = src ? zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
      if (index < 0 && src) zip_source_free(src);
    }
    if (index < 0) {
      zip_discard(z);
      throw std::runtime_error("cannot add " + m.name);
    }
    const mode_t mode = m.kind == zip_member::symlink ? (S_IFLNK | 0777)
                        : m.kind == zip_member::fifo  ? (S_IFIFO | 0644)
                        : m.kind == zip_member::folder ? (S_IFDIR | 0755)
                                                       : (S_IFREG | 0644);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(mode) << 16);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    throw std::runtime_error("zip_close failed");
  }
}

}  // namespace velmora::testing
