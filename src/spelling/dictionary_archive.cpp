// libzip and POSIX file calls behind dictionary_archive.hpp.
#include "spelling/dictionary_archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "io/posix_file.hpp"

namespace velmora::spelling {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 3> DICT_EXTS{".alias", ".rws", ".multi"};
constexpr std::array<std::string_view, 4> DATA_EXTS{".cmap", ".kbd", ".dat", ".cset"};
constexpr std::array<std::string_view, 6> NOTICE_NAMES{"info", "copyright", "licence", "license", "readme", "copying"};

template <std::size_t N>
bool one_of(std::string_view s, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The extension as the common path splitter finds it: from the last "." on,
// but never a name's leading dots alone (".rws" has none).
std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto first = name.find_first_not_of('.');
  if (first == std::string_view::npos || first > dot) return {};
  return name.substr(dot);
}

[[noreturn]] void throw_errno(const std::string& what, const fs::path& p, int err) {
  throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

void write_or_throw(int fd, std::string_view data, const fs::path& p) {
  if (const int err = io::write_all(fd, data)) throw_errno("Could not write", p, err);
}

// The private folder one installation unpacks into; removed with all it
// holds when the installation ends, however it ends.
class staging_folder {
 public:
  staging_folder() {
    std::string pattern = (fs::temp_directory_path() / "velmora_aspell_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw_errno("Could not create a staging folder", pattern, errno);
    path_ = pattern;
  }
  ~staging_folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  staging_folder(const staging_folder&) = delete;
  staging_folder& operator=(const staging_folder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct zip_closer {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct zip_file_closer {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using zip_handle = std::unique_ptr<zip_t, zip_closer>;

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

zip_handle open_archive(const fs::path& archive) {
  int code = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (!z) throw dictionary_install_error(zip_error_text(code));
  return zip_handle(z);
}

// One member as the check found it.
struct member {
  zip_uint64_t index;
  std::string relative;  // inside the staging folder; "/"-separated, never ".."
  bool folder;
};

// Step one: every member judged before a byte is written.
std::vector<member> check_members(zip_t* z, const archive_limits& limits) {
  const zip_int64_t count = zip_get_num_entries(z, 0);
  if (count < 0) throw dictionary_install_error(zip_strerror(z));
  if (static_cast<std::uint64_t>(count) > limits.max_members)
    throw dictionary_install_error("The dictionary archive has more than " + std::to_string(limits.max_members) +
                                   " members.");
  std::vector<member> members;
  std::uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* stored = zip_get_name(z, i, ZIP_FL_ENC_GUESS);
    if (!stored) throw dictionary_install_error(zip_strerror(z));
    const std::string_view name(stored);
    member m{i, {}, !name.empty() && is_separator(name.back())};
    if (!resolve_member_name(name, m.relative)) throw dictionary_install_error(std::string(UNSAFE_PATH_MESSAGE));

    // Archives made on Unix carry the file type; only folders and regular
    // files are unpacked, never a link, a device or a pipe.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, i, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
      const mode_t type = (attributes >> 16) & S_IFMT;
      if (type == S_IFDIR)
        m.folder = true;
      else if (type != 0 && type != S_IFREG)
        throw dictionary_install_error("Unsafe entry in dictionary archive: only folders and files may be unpacked.");
    }
    if (m.relative.empty() && !m.folder) throw dictionary_install_error(std::string(UNSAFE_PATH_MESSAGE));

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0) throw dictionary_install_error(zip_strerror(z));
    if (!m.folder && (st.valid & ZIP_STAT_SIZE)) {
      total += st.size;
      if (st.size > limits.max_total_bytes || total > limits.max_total_bytes)
        throw dictionary_install_error("The dictionary archive unpacks to more than " +
                                       std::to_string(limits.max_total_bytes / (1024 * 1024)) + " MB.");
    }
    members.push_back(std::move(m));
  }
  return members;
}

void check_stop(const std::stop_token& stop) {
  if (stop.stop_requested()) throw dictionary_install_error("The installation was stopped.");
}

// Step two: each member written at its resolved place; the byte count is
// kept again while inflating, since the sizes an archive states may lie.
void unpack(zip_t* z, const std::vector<member>& members, const fs::path& staging, const archive_limits& limits,
            const std::stop_token& stop) {
  std::uint64_t total = 0;
  std::vector<char> buffer(64 * 1024);
  for (const member& m : members) {
    check_stop(stop);
    const fs::path target = staging / m.relative;
    if (m.folder) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    std::unique_ptr<zip_file_t, zip_file_closer> in(zip_fopen_index(z, m.index, 0));
    if (!in) throw dictionary_install_error(zip_strerror(z));
    // Our own fresh folder holds no links; O_NOFOLLOW makes sure of it.
    io::fd_guard out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) throw_errno("Could not unpack", target, errno);
    for (;;) {
      check_stop(stop);
      const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
      if (n < 0) throw dictionary_install_error(zip_file_strerror(in.get()));
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > limits.max_total_bytes)
        throw dictionary_install_error("The dictionary archive unpacks to more than " +
                                       std::to_string(limits.max_total_bytes / (1024 * 1024)) + " MB.");
      write_or_throw(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)), target);
    }
    if (out.close() != 0) throw_errno("Could not unpack", target, errno);
  }
}

struct sorted_files {
  std::vector<fs::path> dict, data, notice;
};

// Top-down: a folder's files (by name), then its sub-folders the same way.
void sort_files(const fs::path& folder, sorted_files& out) {
  std::vector<fs::path> files, folders;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto status = entry.symlink_status();
    if (fs::is_regular_file(status))
      files.push_back(entry.path());
    else if (fs::is_directory(status))
      folders.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  const std::string holder = ascii_lower(folder.filename().string());
  for (const auto& file : files) {
    const std::string lower = ascii_lower(file.filename().string());
    const std::string_view ext = extension(lower);
    const std::string_view stem = std::string_view(lower).substr(0, lower.size() - ext.size());
    if (holder == "dict" || one_of(ext, DICT_EXTS))
      out.dict.push_back(file);
    else if (holder == "data" || one_of(ext, DATA_EXTS))
      out.data.push_back(file);
    else if (one_of(stem, NOTICE_NAMES) || one_of(std::string_view(lower), NOTICE_NAMES))
      out.notice.push_back(file);
  }
  for (const auto& sub : folders) sort_files(sub, out);
}

// Copies `from` to `to` with its permission bits and times. The copy is made
// under a temporary name beside `to` and then put in place in one step, so
// a link standing at `to` is replaced, never followed, and Aspell never
// reads half a file. Without `replace`, an existing `to` stays as it is.
void copy_file_kept(const fs::path& from, const fs::path& to, bool replace) {
  io::fd_guard in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) throw_errno("Could not copy", from, errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw_errno("Could not copy", from, errno);

  std::string temp = (to.parent_path() / ".velmora_XXXXXX").string();
  io::fd_guard out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) throw_errno("Could not copy", to, errno);
  bool placed = false;
  struct remove_temp {
    const std::string& path;
    const bool& placed;
    ~remove_temp() {
      if (!placed) ::unlink(path.c_str());
    }
  } cleanup{temp, placed};

  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("Could not copy", from, errno);
    }
    if (n == 0) break;
    write_or_throw(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)), to);
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(out.get(), st.st_mode & 0777) != 0 || ::futimens(out.get(), times) != 0 || out.close() != 0)
    throw_errno("Could not copy", to, errno);

  if (replace) {
    if (::rename(temp.c_str(), to.c_str()) != 0) throw_errno("Could not copy", to, errno);
    placed = true;
  } else if (::link(temp.c_str(), to.c_str()) != 0 && errno != EEXIST) {
    throw_errno("Could not copy", to, errno);
  }
}

// Installations share the user's folders; one copies at a time.
std::mutex copy_lock;

}  // namespace

bool resolve_member_name(std::string_view stored, std::string& relative) {
  relative.clear();
  if (stored.empty()) return true;
  if (is_separator(stored.front())) return false;
  // "C:x" and "C:\x" name a drive; the archive may not choose one.
  if (stored.size() >= 2 && stored[1] == ':' &&
      ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z')))
    return false;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t end = start;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    const std::string_view part = stored.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) relative += '/';
    relative += parts[i];
  }
  return true;
}

std::string safe_package_name(std::string_view package_name) {
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  };
  std::string out;
  bool in_run = false;
  for (char c : package_name) {
    if (allowed(c)) {
      out += c;
      in_run = false;
    } else if (!in_run) {
      out += '_';
      in_run = true;
    }
  }
  const auto strip = [](char c) { return c == '.' || c == '_'; };
  const auto first = std::find_if_not(out.begin(), out.end(), strip);
  const auto last = std::find_if_not(out.rbegin(), out.rend(), strip).base();
  out = first < last ? std::string(first, last) : std::string();
  return out.empty() ? "dictionary" : out;
}

install_counts install_dictionary_archive(const fs::path& archive, std::string_view package_name,
                                          const dictionary_folders& folders, const archive_limits& limits,
                                          std::stop_token stop) {
  staging_folder staging;
  sorted_files files;
  {
    zip_handle z = open_archive(archive);
    const std::vector<member> members = check_members(z.get(), limits);
    unpack(z.get(), members, staging.path(), limits, stop);
  }
  sort_files(staging.path(), files);
  if (files.dict.empty()) throw dictionary_install_error(std::string(NO_DICTIONARY_MESSAGE));

  // Once copying has begun it runs to its end: the files are few and small,
  // and a half-installed dictionary would be worse than a late stop.
  check_stop(stop);
  const std::lock_guard<std::mutex> one_at_a_time(copy_lock);
  for (const auto& f : files.dict) copy_file_kept(f, folders.dict / f.filename(), true);
  for (const auto& f : files.data) copy_file_kept(f, folders.data / f.filename(), true);
  const fs::path notice_dir = folders.licenses / safe_package_name(package_name);
  fs::create_directories(notice_dir);
  for (const auto& f : files.notice) {
    const fs::path to = notice_dir / f.filename();
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) continue;
    copy_file_kept(f, to, false);
  }
  return {files.dict.size(), files.data.size()};
}

}  // namespace velmora::spelling
