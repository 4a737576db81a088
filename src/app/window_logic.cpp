// The main window's plain decisions.
#include "app/window_logic.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fstream>

#include "text/utf8.hpp"

namespace velmora::app {

// The home fallback is used when the toolkit gives no folder, or gives the program's own folder,
// so user data is never written among the program's files.
fs::path safe_user_data_directory(const fs::path& application_directory, const fs::path& toolkit_user_data_dir,
                                  const fs::path& home) {
  const fs::path fallback = home / ".velmora";
  if (toolkit_user_data_dir.empty()) return fallback;
  const fs::path dir = fs::absolute(toolkit_user_data_dir);
  // Trailing slashes are trimmed so that /opt/v/ and /opt/v compare equal; the root / keeps its
  // one slash.
  auto same = [](const fs::path& a, const fs::path& b) {
    std::string x = a.lexically_normal().string(), y = b.lexically_normal().string();
    while (x.size() > 1 && x.back() == '/') x.pop_back();
    while (y.size() > 1 && y.back() == '/') y.pop_back();
    return x == y;
  };
  if (same(dir, fs::absolute(application_directory))) return fallback;
  return dir;
}

folder_plan choose_folders(const folder_inputs& in) {
  folder_plan plan;
  // A portable setup keeps everything under the program folder: data, data/config.ini and
  // data/documents.
  if (in.portable) {
    plan.data_directory = in.application_directory / "data";
    plan.settings_file = plan.data_directory / "config.ini";
    plan.default_documents = plan.data_directory / "documents";
    return plan;
  }
  plan.data_directory = safe_user_data_directory(in.application_directory, in.toolkit_user_data_dir, in.home);
  const fs::path xdg = in.xdg_config_home;
  // A relative or empty value is ignored; for example, cfg gives home/.config.
  const fs::path config_home = xdg.is_absolute() ? xdg : in.home / ".config";
  plan.settings_file = config_home / "Velmora.conf";
  fs::path documents = in.toolkit_documents_dir;
  // A documents folder equal to home, with or without a trailing slash, counts as absent, so
  // /home/u gives /home/u/Documents/Velmora.
  if (documents.empty() || documents.lexically_normal() == in.home.lexically_normal() ||
      documents.lexically_normal() == (in.home / "").lexically_normal())
    documents = in.home / "Documents";
  plan.default_documents = documents / "Velmora";
  return plan;
}

std::u32string frame_title(const std::optional<std::u32string>& display_name, bool changed,
                           std::u32string_view base_title) {
  if (!display_name) return std::u32string(base_title);
  // For example, notes.md, changed, with base Velmora gives "notes.md * - Velmora".
  return *display_name + (changed ? U" *" : U"") + U" - " + std::u32string(base_title);
}

std::optional<int> cycle_page(int selection, int delta, int count) {
  if (count <= 1) return std::nullopt;
  // C++ remainders keep the sign, so count is added before the second modulo: selection 0, delta
  // -1, count 3 gives -1, then 2, then 2.
  return ((selection + delta) % count + count) % count;
}

// The counter keeps every number it passes, names in use included, so numbers are not reused; a
// null in_use takes the first name.
std::u32string next_untitled_name(int& counter, const std::function<bool(const std::u32string&)>& in_use) {
  for (;;) {
    ++counter;
    const std::string digits = std::to_string(counter);
    std::u32string name = U"Untitled " + std::u32string(digits.begin(), digits.end());
    if (!in_use || !in_use(name)) return name;
  }
}

std::u32string save_as_default_name(std::u32string_view display_name) {
  constexpr char32_t separators_and_nul[] = {U'/', U'\\', U'\0'};
  const bool file_name = !display_name.empty() && display_name != U"." && display_name != U".." &&
                         display_name.find_first_of(std::u32string_view(separators_and_nul, 3)) ==
                             std::u32string_view::npos;
  // Names that are empty, . or .., hold a slash, backslash or NUL, or are Untitled placeholders
  // give no suggestion for Save As.
  if (!file_name || display_name.starts_with(U"Untitled ")) return {};
  return std::u32string(display_name);
}

int autosave_period_ms(long long seconds) {
  if (seconds <= 0) return 0;
  // INT_MAX / 1000 is 2147483, so any larger count of seconds is capped at INT_MAX milliseconds
  // instead of overflowing.
  constexpr long long most = INT_MAX / 1000;
  if (seconds > most) return INT_MAX;
  return static_cast<int>(seconds * 1000);
}

std::string error_log_entry(std::chrono::system_clock::time_point when, std::string_view context,
                            std::string_view message) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  // localtime_r fills the local tm here rather than a shared static one, so concurrent entries do
  // not overwrite each other's time.
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = "[";
  line.append(stamp).append("] ").append(context).append(": ").append(message).append("\n");
  return line;
}

void append_error_log(const fs::path& log_file, std::string_view context, std::string_view message) noexcept {
  try {
    const std::string line = error_log_entry(std::chrono::system_clock::now(), context, message);
    // A context or message that is not UTF-8 would make the log unreadable.
    text::from_utf8(line);
    std::ofstream out(log_file, std::ios::app | std::ios::binary);
    out << line;
  } catch (...) {
    // The log is the last resort; an entry that cannot be written is lost.
  }
}

std::string settings_write_failure(const fs::path& settings_file) {
  std::string reason = "it cannot be written";
  // Opening for append with O_NONBLOCK tests write access without changing the file or blocking on
  // a FIFO; a file that opens is closed at once and the generic reason stays.
  const int fd = ::open(settings_file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != ENOENT) {
    reason = std::strerror(errno);
  } else if (::access(settings_file.parent_path().c_str(), W_OK) != 0) {
    reason = std::strerror(errno);
  }
  return "The settings file " + settings_file.string() + " cannot be written: " + reason + ".";
}

}  // namespace velmora::app
