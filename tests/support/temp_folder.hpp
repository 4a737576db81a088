// A fresh folder for one test of plain logic, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace velmora::testing {

// Owns one directory made by mkdtemp; copying is deleted so that only one object ever removes it.
class temp_folder {
 public:
  temp_folder() {
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern lives in a mutable
    // std::string whose data() it writes into.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-app-XXXXXX").string();
    // Throwing here means no object exists without a real folder behind it.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~temp_folder() {
    // The error_code overload of remove_all keeps the destructor from throwing, and a failed
    // removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  // The stream opens with truncation and is a temporary, so the file is closed and flushed before
  // the function returns.
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace velmora::testing
