// Save timing on a 20 MB document: the write alone (atomic_write, as a save
// wrote before it checked the file), the check and the write as a save runs
// them on a file nobody touched whose stamp the clock vouches for (the stamp
// of a file opened a while ago, or one a stored copy vouched for again), and
// the same right after a save, while the stamp the save took is still
// within the file clock's tick (then the bytes are compared). The three
// take turns, so they meet the same load. Then the check alone in each of
// those cases and after another program touched the file, the check of a
// tab brought back from a stored copy (the file's text against the digest)
// and the digest a stored copy needs once after each save. Prints each
// figure with PASS or FAIL against its target and always exits 0.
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

// A stamp the clock vouches for: taken once the file's tick was over.
io::file_baseline vouched(const io::file_stamp& stamp) {
  return io::file_baseline::seen(stamp, std::max(stamp.modified_ns, stamp.changed_ns) + io::time_granularity_ns(stamp));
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
  io::file_baseline known = vouched(stamp);
  const auto save = [&](io::file_baseline& k) {
    if (io::check_file(file, k, text) == io::file_check::changed) std::abort();
    const std::int64_t taken = io::clock_now_ns();
    io::atomic_write(file, text, &stamp);
    k = io::file_baseline::seen(stamp, taken);
  };
  double write_only = 1e300, untouched_save = 1e300, save_after_save = 1e300;
  double check_trusted = 1e300, check_racy = 1e300, touched_check = 1e300, restored_check = 1e300, digest = 1e300;
  for (int i = 0; i < runs; ++i) {
    write_only = std::min(write_only, seconds([&] { io::atomic_write(file, std::string_view(text), &stamp); }));
    known = vouched(stamp);
    check_trusted = std::min(check_trusted, seconds([&] { (void)io::check_file(file, known, text); }));
    untouched_save = std::min(untouched_save, seconds([&] { save(known); }));
    // `known` now holds the stamp this save took, within its tick.
    check_racy = std::min(check_racy, seconds([&] { (void)io::check_file(file, known, text); }));
    save_after_save = std::min(save_after_save, seconds([&] { save(known); }));

    known = vouched(stamp);
    touch(file, i);
    touched_check = std::min(touched_check, seconds([&] {
                               if (io::check_file(file, known, text) != io::file_check::unchanged) std::abort();
                             }));
    io::file_baseline stored = io::file_baseline::nothing_known();
    digest = std::min(digest, seconds([&] { stored.sha256 = io::text_digest(text); }));
    restored_check = std::min(restored_check, seconds([&] {
                                if (io::check_file(file, stored, "") != io::file_check::unchanged) std::abort();
                              }));
  }
  std::error_code ec;
  fs::remove_all(folder, ec);

  // Targets: on a file nobody else touched the check costs at most 1 % of
  // the write (the saves below differ by the machine's noise, which is
  // larger); when the bytes must be read and compared (a stamp within its
  // tick, a touched file, a tab brought back) the check stays under a
  // quarter of a second, and so does the digest.
  const auto share = [&](double t) { return 100.0 * (t - write_only) / write_only; };
  std::printf("== save of a 20 MB document, best of %d\n", runs);
  std::printf("%-40s %10.4f s\n", "write alone", write_only);
  std::printf("%-40s %10.4f s  %+.1f %%\n", "save of an untouched file", untouched_save, share(untouched_save));
  std::printf("%-40s %10.4f s  %+.1f %%\n", "save right after a save", save_after_save, share(save_after_save));
  std::printf("%-40s %10.6f s  %.3f %% of the write  %s\n", "check alone, stamp vouched for", check_trusted,
              100.0 * check_trusted / write_only, check_trusted <= 0.01 * write_only ? "PASS" : "FAIL");
  std::printf("%-40s %10.4f s  %s\n", "check alone, stamp within its tick", check_racy,
              check_racy <= 0.25 ? "PASS" : "FAIL");
  std::printf("%-40s %10.4f s  %s\n", "check alone, file touched", touched_check,
              touched_check <= 0.25 ? "PASS" : "FAIL");
  std::printf("%-40s %10.4f s  %s\n", "check alone, tab brought back", restored_check,
              restored_check <= 0.25 ? "PASS" : "FAIL");
  std::printf("%-40s %10.4f s  %s\n", "digest for the stored copies", digest, digest <= 0.25 ? "PASS" : "FAIL");
  return 0;
}
