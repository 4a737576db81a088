// Save timing on a 20 MB document: the write alone (atomic_write, as a save
// wrote before it checked the file), the check and the write as a save runs
// them now, the check alone, and the check when another program touched the
// file without changing it (then the bytes are compared). The write and the
// checked save take turns, so both meet the same load. Prints each figure
// with PASS or FAIL against its target and always exits 0.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/corpus.hpp"
#include "io/atomic_write.hpp"
#include "io/file_state.hpp"

namespace {

using namespace velmora;
namespace fs = std::filesystem;
constexpr std::size_t MB = 1000000;

double seconds(const std::function<void()>& fn) {
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Another program's touch: a new modification time, the same bytes.
void touch(const fs::path& file, long long second) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1'600'000'000 + second), 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::string folder_name = (fs::temp_directory_path() / "velmora-save-bench-XXXXXX").string();
  if (!::mkdtemp(folder_name.data())) return 0;
  const fs::path folder = folder_name;
  const fs::path file = folder / "big.md";
  const std::string text = bench::mixed_corpus(20 * MB);

  io::file_stamp stamp{};
  io::atomic_write(file, text, &stamp);
  io::file_baseline known = io::file_baseline::seen(stamp);
  double write_only = 1e300, checked = 1e300, check_alone = 1e300, touched_check = 1e300;
  for (int i = 0; i < runs; ++i) {
    write_only = std::min(write_only, seconds([&] { io::atomic_write(file, std::string_view(text)); }));
    known = io::file_baseline::seen(*io::current_stamp(file));
    checked = std::min(checked, seconds([&] {
                         if (io::check_file(file, known, text) == io::file_check::changed) std::abort();
                         io::atomic_write(file, text, &stamp);
                         known = io::file_baseline::seen(stamp);
                       }));
    check_alone = std::min(check_alone, seconds([&] { (void)io::check_file(file, known, text); }));
    touch(file, i);
    touched_check = std::min(touched_check, seconds([&] {
                               if (io::check_file(file, known, text) != io::file_check::unchanged) std::abort();
                             }));
  }
  std::error_code ec;
  fs::remove_all(folder, ec);

  // Targets: on a file nobody else touched the check costs at most 1 % of
  // the write (the two saves below differ by the machine's noise, which is
  // larger); after a touch, the comparison stays under a quarter of a second.
  const double added = checked - write_only;
  std::printf("== save of a 20 MB document, best of %d\n", runs);
  std::printf("%-34s %10.4f s\n", "write alone (before)", write_only);
  std::printf("%-34s %10.4f s  %+.1f %%\n", "check and write (now)", checked, 100.0 * added / write_only);
  std::printf("%-34s %10.6f s  %.3f %% of the write  %s\n", "check alone, file untouched", check_alone,
              100.0 * check_alone / write_only, check_alone <= 0.01 * write_only ? "PASS" : "FAIL");
  std::printf("%-34s %10.4f s  %s\n", "check alone, file touched", touched_check,
              touched_check <= 0.25 ? "PASS" : "FAIL");
  return 0;
}
