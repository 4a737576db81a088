// engine_bench: the Markdown engine's speed and memory report.
//
// Builds a 1 MB and a 10 MB mixed corpus, times the engine in this process
// (parse alone, parse plus reader document) and as a whole `engine_dump
// --count` process, times `cmark-gfm -t plaintext` on the same files, reads
// every child's peak RSS, checks growth from 1 MB to 10 MB and runs hostile
// input shapes at two sizes. Each figure is printed with PASS or FAIL against
// its target; the program exits 0 either way, since it reports and does not
// test. 1 MB here is 1,000,000 bytes of UTF-8 input.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child.hpp"
#include "cmark_inproc.hpp"
#include "corpus.hpp"
#include "engine/mdparser.hpp"
#include "text/system_memory_policy.hpp"
#include "text/utf8.hpp"

namespace fs = std::filesystem;
using velmora::bench::child_run;
using velmora::bench::run_child;

namespace {

// Decimal megabyte, as the program prints; used for every MB/s figure and corpus size.
constexpr double MB = 1e6;

// Targets.
constexpr double MIN_READER_MBPS = 50;    // parse + reader document, 10 MB corpus
// Compared as the other program's time over the engine's time, so 2 means the engine takes half as
// long.
constexpr double MIN_SPEED_RATIO = 2;     // engine speed / cmark-gfm speed
// Compared with rss_multiple below: the child's peak bytes divided by the input's bytes.
constexpr double MAX_RSS_MULTIPLE = 8;    // peak RSS / input bytes
constexpr double MAX_GROWTH = 1.5;        // time per MB at 10 MB / at 1 MB
constexpr double MAX_SHAPE_RATIO = 6;     // 4x the input: ~4 is linear, ~16 quadratic

// The attribute lets the compiler check each call's arguments against the printf-style format.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  // Output longer than 511 characters is cut by vsnprintf to fit this buffer.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// A table cell's text with its pipes escaped, so a shape such as "|---|"
// stays in its column.
std::string md_cell(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Example: "|---|" becomes "\|---\|", so a pipe in a shape name is not read as a column
    // border.
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Creates a uniquely named folder under the system temp directory and removes it, with everything
// inside, when destroyed. The error_code overload of remove_all keeps the destructor from
// throwing.
class temp_dir {
 public:
  temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the template must be a mutable buffer; path_ is set
    // only after that rewrite.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = tmpl;
  }
  ~temp_dir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& p, const std::string& bytes) {
  // Binary mode writes the bytes unchanged, so the file's size equals the size used for the MB/s
  // figures.
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

template <class F>
double best_seconds(int runs, F&& f) {
  // The minimum, not a mean, is kept because other load on the machine can only add time to a run.
  double best = 1e300;
  for (int k = 0; k < runs; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

// Runs a child `runs` times: the shortest time, the largest peak RSS. Stops
// early after a failure or a time-out.
child_run best_child(const std::vector<std::string>& argv, int runs, std::chrono::seconds deadline) {
  child_run best;
  // Starts high, so the first successful run's time always replaces it.
  best.seconds = 1e300;
  for (int k = 0; k < runs; ++k) {
    const child_run r = run_child(argv, deadline);
    // A failed or timed-out run is returned as it is, so the caller sees its exit status or
    // time-out instead of a partial best.
    if (r.timed_out || r.exit_status != 0) return r;
    best.exit_status = r.exit_status;
    best.seconds = std::min(best.seconds, r.seconds);
    best.peak_rss_bytes = std::max(best.peak_rss_bytes, r.peak_rss_bytes);
  }
  return best;
}

std::string machine_name() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown CPU";
}

struct settings {
  // The engine_dump path defaults to the VELMORA_ENGINE_DUMP build definition; --engine-dump
  // overrides it.
  std::string engine_dump = VELMORA_ENGINE_DUMP;
  std::string cmark = "cmark-gfm";
  int runs = 3;
  int deadline_s = 120;
  double small_mb = 1, large_mb = 10;
  double shape_small_mb = 1, shape_large_mb = 4;
  bool shapes = true;
  std::string write_inputs;  // write the inputs there and stop
};

// Times are best-of seconds for one corpus size. cmark_lib_s stays empty when the library is not
// built in. engine and cmark hold the child runs folded by fold().
struct corpus_figures {
  std::size_t bytes = 0;
  std::size_t blocks = 0, reader_objects = 0;
  double parse_s = 0, reader_s = 0, decode_reader_s = 0;
  std::optional<double> cmark_lib_s;
  child_run engine, cmark;

  // Example: 1,000,000 bytes in 0.02 s gives 50 MB/s.
  double mbps(double s) const { return static_cast<double>(bytes) / MB / s; }
  double rss_multiple(const child_run& r) const {
    return static_cast<double>(r.peak_rss_bytes) / static_cast<double>(bytes);
  }
};

std::string describe(const child_run& r) {
  if (r.timed_out) return "timed out";
  if (r.exit_status != 0) return format("failed (exit status %d)", r.exit_status);
  return format("%.3f s", r.seconds);
}

bool ok(const child_run& r) { return !r.timed_out && r.exit_status == 0; }

// Adds one run to the best so far: the shorter time, the larger peak. A
// failed run replaces it, so that the failure is reported.
void fold(child_run& best, const child_run& r, bool first) {
  // The first run is always taken, even when it failed. measure_corpus then stops its loop, so a
  // failure stays as the reported result.
  if (first || !ok(r)) {
    best = r;
    return;
  }
  best.seconds = std::min(best.seconds, r.seconds);
  best.peak_rss_bytes = std::max(best.peak_rss_bytes, r.peak_rss_bytes);
}

void print_process(const char* what, const corpus_figures& f, const child_run& r) {
  if (!ok(r)) {
    std::printf("%s: %s\n", what, describe(r).c_str());
    return;
  }
  std::printf("%-40s%8.3f s  %8.1f MB/s  peak RSS %.1f MB = %.2f x input\n", what, r.seconds,
              f.mbps(r.seconds), static_cast<double>(r.peak_rss_bytes) / MB, f.rss_multiple(r));
}

// The corpus is written to disk first so the children read the same bytes timed in-process. Then
// an untimed parse prints counts, in-process timings run next, and child processes run last.
corpus_figures measure_corpus(const settings& cfg, const fs::path& dir, double mb) {
  corpus_figures f;
  const std::string bytes = velmora::bench::mixed_corpus(static_cast<std::size_t>(mb * MB));
  f.bytes = bytes.size();
  const fs::path file = dir / format("corpus-%gMB.md", mb);
  write_file(file, bytes);
  std::printf("\n== mixed corpus, %.2f MB (%s)\n", static_cast<double>(f.bytes) / MB,
              file.filename().c_str());

  // Decoded once, outside the timings, so parse_s and reader_s time the engine alone.
  // decode_reader_s below decodes inside its timed lambda.
  const std::u32string source = velmora::text::from_utf8(bytes);
  {
    // An untimed parse whose counts are printed and stored; the scope frees this parser before any
    // timing begins.
    const velmora::mdparser p(source);
    const auto [reader_text, view] = p.reader_document();
    f.blocks = p.objects.size();
    f.reader_objects = view.objects.size();
    std::printf("blocks=%zu reader_objects=%zu reader_chars=%zu\n", f.blocks, f.reader_objects,
                reader_text.size());
  }
  // Every timed lambda adds a result size to sink, and sink is read below, so the compiler cannot
  // drop the parsing as unused.
  std::size_t sink = 0;
  f.parse_s = best_seconds(cfg.runs, [&] { sink += velmora::mdparser(source).objects.size(); });
  f.reader_s = best_seconds(cfg.runs, [&] {
    const velmora::mdparser p(source);
    sink += p.reader_document().first.size();
  });
  // The two compared figures in turn, so that both meet the same load.
  f.decode_reader_s = 1e300;
  for (int k = 0; k < cfg.runs; ++k) {
    // best_seconds(1, ...) is a single run; the minimum is taken across this outer loop, so engine
    // and library runs alternate instead of running as two batches.
    f.decode_reader_s = std::min(f.decode_reader_s, best_seconds(1, [&] {
      const velmora::mdparser p(velmora::text::from_utf8(bytes));
      sink += p.reader_document().first.size();
    }));
    if (velmora::bench::have_cmark_library())
      f.cmark_lib_s = std::min(f.cmark_lib_s.value_or(1e300), best_seconds(1, [&] {
        sink += velmora::bench::cmark_plaintext_length(bytes);
      }));
    // Runs after the library's run and outside both timings, so the allocator's deferred work is
    // not charged to the next engine run.
    velmora::bench::settle_heap();
  }
  if (sink == 0) std::printf("(nothing parsed)\n");

  const std::chrono::seconds deadline(cfg.deadline_s);
  // One run of each in turn, so that both meet the same load on a shared machine.
  const std::vector<std::string> engine_argv{cfg.engine_dump, "--count", file.string()};
  const std::vector<std::string> cmark_argv{cfg.cmark, "-t", "plaintext", file.string()};
  for (int k = 0; k < cfg.runs; ++k) {
    // The two programs alternate run by run, and the loop stops at the first failure or time-out
    // of either.
    fold(f.engine, run_child(engine_argv, deadline), k == 0);
    fold(f.cmark, run_child(cmark_argv, deadline), k == 0);
    if (!ok(f.engine) || !ok(f.cmark)) break;
  }

  std::printf("in-process parse alone                  %8.3f s  %8.1f MB/s\n", f.parse_s,
              f.mbps(f.parse_s));
  std::printf("in-process parse + reader document      %8.3f s  %8.1f MB/s\n", f.reader_s,
              f.mbps(f.reader_s));
  std::printf("in-process UTF-8 decode + parse + reader%8.3f s  %8.1f MB/s\n", f.decode_reader_s,
              f.mbps(f.decode_reader_s));
  if (f.cmark_lib_s)
    std::printf("in-process libcmark-gfm parse+plaintext %8.3f s  %8.1f MB/s\n", *f.cmark_lib_s,
                f.mbps(*f.cmark_lib_s));
  print_process("process engine_dump --count", f, f.engine);
  print_process("process cmark-gfm -t plaintext", f, f.cmark);
  // Flushed after each section so partial results appear even when stdout is a pipe.
  std::fflush(stdout);
  return f;
}

// Times of a shape at two sizes. The ratio leaves out `startup`, the time of
// a run on an empty file, so that it shows how the work alone grows.
struct shape_figures {
  std::string name;
  child_run small, large;
  double startup = 0;
  // Example: startup 0.005 s, small 0.105 s and large 0.405 s give 0.4 / 0.1 = 4, linear growth
  // for a fourfold input. The 1e-6 floor keeps a run faster than start-up from giving a zero or
  // negative divisor.
  std::optional<double> ratio() const {
    if (!ok(small) || !ok(large)) return std::nullopt;
    return std::max(large.seconds - startup, 1e-6) / std::max(small.seconds - startup, 1e-6);
  }
};

std::vector<shape_figures> measure_shapes(const settings& cfg, const fs::path& dir) {
  const std::chrono::seconds deadline(cfg.deadline_s);
  const fs::path empty = dir / "empty.md";
  write_file(empty, "");
  // Start-up is always the best of 5 runs, whatever --runs says.
  const child_run base = best_child({cfg.engine_dump, "--count", empty.string()}, 5, deadline);
  // A failed empty-file run leaves startup at 0, so the ratios then include start-up time.
  const double startup = ok(base) ? base.seconds : 0;
  std::printf("\n== hostile shapes, engine_dump --count, %g MB and %g MB\n"
              "start-up time on an empty file, left out of the ratios: %.3f s\n",
              cfg.shape_small_mb, cfg.shape_large_mb, startup);
  std::printf("%-32s %10s %10s %7s\n", "shape", "small", "large", "ratio");
  std::vector<shape_figures> out;
  int n = 0;
  for (const auto& shape : velmora::bench::hostile_shapes()) {
    shape_figures f{shape.name, {}, {}, startup};
    auto run = [&](double mb) {
      // Files are numbered, not named after the shape, since shape names hold backquotes and other
      // characters. Each file is removed right after its runs, so only one shape input is on disk
      // at a time.
      const fs::path file = dir / format("shape-%d-%gMB.md", n, mb);
      write_file(file, shape.make(static_cast<std::size_t>(mb * MB)));
      const child_run r =
          best_child({cfg.engine_dump, "--count", file.string()}, cfg.runs, deadline);
      fs::remove(file);
      return r;
    };
    f.small = run(cfg.shape_small_mb);
    // The large size runs only when the small one succeeded; otherwise it is reported as skipped
    // and the ratio is "-".
    if (ok(f.small)) f.large = run(cfg.shape_large_mb);
    const auto ratio = f.ratio();
    // The temporaries from describe() and format() live until the end of this full expression, so
    // their c_str() pointers stay valid for the whole printf call.
    std::printf("%-32s %10s %10s %7s %s\n", f.name.c_str(), describe(f.small).c_str(),
                ok(f.small) ? describe(f.large).c_str() : "skipped",
                ratio ? format("%.1f", *ratio).c_str() : "-",
                verdict(ratio && *ratio <= MAX_SHAPE_RATIO));
    std::fflush(stdout);
    out.push_back(std::move(f));
    ++n;
  }
  return out;
}

void print_summary(const settings& cfg, const corpus_figures& s, const corpus_figures& l,
                   const std::vector<shape_figures>& shapes) {
  // Whole-process rows need all four child runs to have succeeded; otherwise one FAIL row shows
  // each run's state instead.
  const bool procs = ok(s.engine) && ok(l.engine) && ok(s.cmark) && ok(l.cmark);
  auto row = [](const std::string& what, const std::string& a, const std::string& b,
                const std::string& target, const std::string& result) {
    std::printf("| %s | %s | %s | %s | %s |\n", what.c_str(), a.c_str(), b.c_str(),
                target.c_str(), result.c_str());
  };
  auto num = [](double v, const char* f = "%.1f") { return format(f, v); };
  // Speed, ratio and memory targets are judged on the large corpus: on the
  // small one a process's start-up time and fixed few MB weigh too much.
  auto at_large = [&](const std::string& t) { return format("%s at %g MB", t.c_str(), cfg.large_mb); };

  std::printf("\n== summary (Release build; %s)\n\n", machine_name().c_str());
  std::printf("| figure | %g MB | %g MB | target | result |\n|---|---|---|---|---|\n", cfg.small_mb,
              cfg.large_mb);
  row("parse alone, in-process (MB/s)", num(s.mbps(s.parse_s)), num(l.mbps(l.parse_s)), "", "");
  const double reader_mbps = l.mbps(l.reader_s);
  row("parse + reader document, in-process (MB/s)", num(s.mbps(s.reader_s)), num(reader_mbps),
      at_large(format(">= %.0f", MIN_READER_MBPS)),
      verdict(reader_mbps >= MIN_READER_MBPS));
  if (s.cmark_lib_s && l.cmark_lib_s) {
    row("libcmark-gfm parse + plain text, in-process (MB/s)", num(s.mbps(*s.cmark_lib_s)),
        num(l.mbps(*l.cmark_lib_s)), "", "");
    // Library time over engine time: for example, 0.2 s against 0.08 s gives 2.50x. The engine's
    // figure includes UTF-8 decoding, since the library also starts from the raw bytes.
    const double a = *s.cmark_lib_s / s.decode_reader_s, b = *l.cmark_lib_s / l.decode_reader_s;
    row("speed vs libcmark-gfm, in-process (engine incl. UTF-8 decode)", num(a, "%.2fx"),
        num(b, "%.2fx"), at_large(format(">= %.0fx", MIN_SPEED_RATIO)),
        verdict(b >= MIN_SPEED_RATIO));
  }
  if (procs) {
    row("engine_dump --count, whole process (MB/s)", num(s.mbps(s.engine.seconds)),
        num(l.mbps(l.engine.seconds)), "", "");
    row("cmark-gfm -t plaintext, whole process (MB/s)", num(s.mbps(s.cmark.seconds)),
        num(l.mbps(l.cmark.seconds)), "", "");
    const double a = s.cmark.seconds / s.engine.seconds, b = l.cmark.seconds / l.engine.seconds;
    row("speed vs cmark-gfm, whole process", num(a, "%.2fx"), num(b, "%.2fx"),
        at_large(format(">= %.0fx", MIN_SPEED_RATIO)), verdict(b >= MIN_SPEED_RATIO));
    // The PASS/FAIL is judged on the large corpus only; the small column just shows the figure.
    const double ma = s.rss_multiple(s.engine), mb = l.rss_multiple(l.engine);
    row("engine_dump peak RSS / input size", num(ma, "%.1fx"), num(mb, "%.1fx"),
        at_large(format("<= %.0fx", MAX_RSS_MULTIPLE)), verdict(mb <= MAX_RSS_MULTIPLE));
    row("cmark-gfm peak RSS / input size", num(s.rss_multiple(s.cmark), "%.1fx"),
        num(l.rss_multiple(l.cmark), "%.1fx"), "", "");
  } else {
    row("whole-process figures", describe(s.engine) + " / " + describe(s.cmark),
        describe(l.engine) + " / " + describe(l.cmark), "", "FAIL");
  }
  // Time per byte at the large size over that at the small size. For example, 0.1 s for 1 MB and
  // 1.2 s for 10 MB give 1.2e-7 / 1e-7 = 1.20, which passes the 1.5 limit; purely linear work
  // gives about 1.00.
  const double g_in = (l.reader_s / static_cast<double>(l.bytes)) /
                      (s.reader_s / static_cast<double>(s.bytes));
  row("growth in time per MB, in-process", "1.00", num(g_in, "%.2f"),
      format("<= %.1f", MAX_GROWTH), verdict(g_in <= MAX_GROWTH));
  if (procs) {
    const double g = (l.engine.seconds / static_cast<double>(l.bytes)) /
                     (s.engine.seconds / static_cast<double>(s.bytes));
    row("growth in time per MB, whole process", "1.00", num(g, "%.2f"),
        format("<= %.1f", MAX_GROWTH), verdict(g <= MAX_GROWTH));
  }

  if (shapes.empty()) return;
  // The expected ratios follow from the sizes: with 1 and 4 MB, linear growth gives about 4 and
  // quadratic growth about 16.
  std::printf("\n| hostile shape | %g MB (s) | %g MB (s) | ratio (~%.0f linear, ~%.0f quadratic) | result |\n"
              "|---|---|---|---|---|\n",
              cfg.shape_small_mb, cfg.shape_large_mb, cfg.shape_large_mb / cfg.shape_small_mb,
              (cfg.shape_large_mb / cfg.shape_small_mb) * (cfg.shape_large_mb / cfg.shape_small_mb));
  for (const auto& f : shapes) {
    const auto r = f.ratio();
    // A large cell that never ran reads "skipped", the same as the per-shape line printed earlier.
    row(md_cell(f.name), ok(f.small) ? num(f.small.seconds, "%.3f") : describe(f.small),
        ok(f.large) ? num(f.large.seconds, "%.3f") : (ok(f.small) ? describe(f.large) : "skipped"),
        r ? num(*r) : "-", verdict(r && *r <= MAX_SHAPE_RATIO));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The program's memory policy, so that the in-process figures are the program's.
  velmora::text::install_system_memory_policy();
  // Each field's default also becomes the default shown in --help, through capture_default_str.
  settings cfg;
  CLI::App app{"Velmora engine benchmark: throughput, peak memory, growth and hostile shapes, "
               "with cmark-gfm for comparison. Always exits 0: it reports, it does not test."};
  app.add_option("--engine-dump", cfg.engine_dump, "engine_dump executable")->capture_default_str();
  app.add_option("--cmark", cfg.cmark, "cmark-gfm executable")->capture_default_str();
  app.add_option("--runs", cfg.runs, "timed runs per figure (the best counts)")
      ->capture_default_str()->check(CLI::PositiveNumber);
  app.add_option("--deadline", cfg.deadline_s, "seconds before a child process is killed")
      ->capture_default_str()->check(CLI::PositiveNumber);
  app.add_option("--small", cfg.small_mb, "small corpus, MB")->capture_default_str();
  app.add_option("--large", cfg.large_mb, "large corpus, MB")->capture_default_str();
  app.add_option("--shape-small", cfg.shape_small_mb, "hostile shapes, small size, MB")
      ->capture_default_str();
  app.add_option("--shape-large", cfg.shape_large_mb, "hostile shapes, large size, MB")
      ->capture_default_str();
  // The '!' prefix makes a negating flag: passing --no-shapes sets cfg.shapes to false.
  app.add_flag("!--no-shapes", cfg.shapes, "skip the hostile shapes");
  app.add_option("--write-inputs", cfg.write_inputs,
                 "only write the corpus (small and large) and every hostile shape (small size) "
                 "into this folder, for tools/engine_dump_compare.py");
  // Returns from main on --help or on a bad option, with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);

  // This mode only writes inputs and returns, and unlike the benchmark it exits 1 on an error.
  // Shape files are named shape-00, shape-01 and so on, in hostile_shapes() order, at the small
  // size only.
  if (!cfg.write_inputs.empty()) {
    try {
      const fs::path dir = cfg.write_inputs;
      fs::create_directories(dir);
      for (double mb : {cfg.small_mb, cfg.large_mb})
        write_file(dir / format("corpus-%gMB.md", mb),
                   velmora::bench::mixed_corpus(static_cast<std::size_t>(mb * MB)));
      int n = 0;
      for (const auto& shape : velmora::bench::hostile_shapes())
        write_file(dir / format("shape-%02d.md", n++),
                   shape.make(static_cast<std::size_t>(cfg.shape_small_mb * MB)));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "engine_bench: %s\n", e.what());
      return 1;
    }
    return 0;
  }

  // Errors are printed but main still returns 0. Leaving this block destroys temp_dir, which
  // removes every written input.
  try {
    const temp_dir dir;
    std::printf("Velmora engine benchmark: best of %d runs, 1 MB = 1,000,000 bytes\n", cfg.runs);
    std::printf("engine_dump: %s\ncmark-gfm:   %s%s\n", cfg.engine_dump.c_str(), cfg.cmark.c_str(),
                velmora::bench::have_cmark_library() ? " (and libcmark-gfm in-process)" : "");
    // Small corpus, then large, then shapes, each printing as it goes; print_summary then repeats
    // the key figures as one table.
    const corpus_figures small = measure_corpus(cfg, dir.path(), cfg.small_mb);
    const corpus_figures large = measure_corpus(cfg, dir.path(), cfg.large_mb);
    std::vector<shape_figures> shapes;
    if (cfg.shapes) shapes = measure_shapes(cfg, dir.path());
    print_summary(cfg, small, large, shapes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_bench: %s\n", e.what());
  }
  return 0;
}
