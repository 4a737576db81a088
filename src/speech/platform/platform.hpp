// The platform layer of the speech kit: small interfaces over what the
// operating system offers (library loading, COM automation, window lookup,
// environment, files, special folders, encodings, desktop speech services).
// `native()` gives this system's implementations; tests give fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::speech::platform {

// --- failure kinds -------------------------------------------------------

// An operating-system failure, such as a shared library that cannot be loaded.
struct os_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A service this system does not have (COM on Linux, say).
struct unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// COM or the COM client cannot create or call an object.
struct com_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A member looked up by name is missing.
struct missing_member_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A value of the wrong type reached an operation.
struct argument_type_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A function that a loaded library does not export.
struct missing_function : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- operating system ----------------------------------------------------

class system_info {
 public:
  virtual ~system_info() = default;
  // "Windows", "Darwin" or "Linux", or whatever else the system calls itself.
  virtual std::string os_name() const = 0;
  // The width of the running process.
  virtual bool is_32bit() const = 0;
};

// --- shared libraries ----------------------------------------------------

enum class convention { c, stdcall };
enum class arg_type { wide_string, narrow_string, int32 };
// A call argument: a UTF-16 string (passed as a pointer to its null-terminated
// code units), a byte string (likewise) or a 32-bit integer.
using arg = std::variant<std::u16string, std::string, std::int32_t>;

// A loaded library and the calling convention its functions are called in.
// Every function is called as returning a 32-bit signed integer. A function
// given a prototype with `bind` only accepts arguments of those types; one
// without a prototype is taken to take none.
class library {
 public:
  virtual ~library() = default;
  virtual convention calling_convention() const = 0;
  virtual bool has(std::string_view function) const = 0;
  // Declares the argument types of `function`; false when it is not exported.
  bool bind(std::string_view function, std::vector<arg_type> types);
  // Throws missing_function when the library lacks `function` and
  // argument_type_error when `args` do not fit its prototype.
  std::int32_t call(std::string_view function, const std::vector<arg>& args = {});

 protected:
  virtual std::int32_t invoke(std::string_view function, const std::vector<arg>& args) = 0;

 private:
  std::map<std::string, std::vector<arg_type>, std::less<>> prototypes_;
};

class library_loader {
 public:
  virtual ~library_loader() = default;
  // Throws os_error when the file cannot be loaded. Loading the same path in
  // the same convention again gives the library already loaded.
  virtual std::shared_ptr<library> load(const std::filesystem::path& path, convention conv) = 0;
};

// --- COM automation ------------------------------------------------------

class com_object;
using com_value = std::variant<std::monostate, bool, std::int32_t, double, std::u16string,
                               std::shared_ptr<com_object>>;

// An automation object, reached by method and property name.
class com_object {
 public:
  virtual ~com_object() = default;
  virtual com_value call(std::string_view method, const std::vector<com_value>& args = {}) = 0;
  virtual com_value get(std::string_view property) = 0;
  virtual void set(std::string_view property, const com_value& value) = 0;
};

// Creates automation objects by ProgID. Failures are com_error,
// missing_member_error or argument_type_error.
class com_client {
 public:
  virtual ~com_client() = default;
  virtual std::shared_ptr<com_object> create(std::string_view progid) = 0;
  virtual bool cache_read_only() const = 0;
  virtual void set_cache_read_only(bool read_only) = 0;
  // The folder new wrappers are generated into; checked when asked.
  virtual std::filesystem::path generation_folder() = 0;
  // Drops the wrappers this process has already loaded.
  virtual void discard_loaded_wrappers() = 0;
};

// --- windows, environment, files, folders, encodings ---------------------

class window_finder {
 public:
  virtual ~window_finder() = default;
  // The handle of a top-level window with this class name and title, or 0.
  virtual std::uintptr_t find(std::u16string_view class_name, std::u16string_view title) = 0;
};

class environment {
 public:
  virtual ~environment() = default;
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

class file_system {
 public:
  virtual ~file_system() = default;
  // A file or a folder (or anything else) exists at `path`.
  virtual bool exists(const std::filesystem::path& path) const = 0;
  virtual void create_directories(const std::filesystem::path& path) = 0;
  // Removes the folder and everything in it; throws
  // std::filesystem::filesystem_error when it does not exist or a part
  // cannot be removed (what was removed stays removed).
  virtual void remove_tree(const std::filesystem::path& path) = 0;
  // The entries of a folder, in the order the file system lists them.
  virtual std::vector<std::filesystem::path> list(const std::filesystem::path& folder) const = 0;
  virtual std::filesystem::path current_folder() const = 0;
};

class process_info {
 public:
  virtual ~process_info() = default;
  // The absolute path of the running executable.
  virtual std::filesystem::path executable() const = 0;
  // Opens a file with the desktop's associated program, without waiting.
  virtual void open_with_default_program(const std::filesystem::path& path) = 0;
};

class special_folders {
 public:
  virtual ~special_folders() = default;
  // Fills `buffer` (room for 260 UTF-16 units) with the folder's path and
  // returns the shell's result code; 0 is success.
  virtual std::int32_t folder_path(int csidl, char16_t* buffer) = 0;
};

class cp932_encoder {
 public:
  virtual ~cp932_encoder() = default;
  // Every character that code page 932 lacks becomes '?'.
  virtual std::string encode(std::u16string_view text) = 0;
};

// --- desktop speech services of Linux and macOS --------------------------

enum class speechd_event { begin, end, cancel, pause, resume, index_mark };

// Every call throws std::runtime_error when the server refuses it or does not
// answer in time; a connection whose server did not answer is given up, and
// every later call on it throws too.
class speechd_connection {
 public:
  virtual ~speechd_connection() = default;
  // Queues `utf8` at the server's "message" priority, so that another
  // client's speech (a screen reader's) does not cancel it; `handler` is
  // called, possibly on another thread, for each event of `events` that
  // occurs.
  virtual void say(std::string_view utf8, std::function<void(speechd_event)> handler,
                   const std::vector<speechd_event>& events) = 0;
  // Stops and drops this connection's own speech; other clients' goes on.
  virtual void cancel() = 0;
  virtual void close() = 0;
};

class speechd_client {
 public:
  virtual ~speechd_client() = default;
  // Throws std::runtime_error with the reason when no connection can be made
  // within the client's connect deadline.
  virtual std::unique_ptr<speechd_connection> open(const std::string& client_name) = 0;
  // The same, waiting no longer than `wait`. An attempt still under way when
  // the wait ends is kept: the next call takes its outcome instead of
  // starting another.
  virtual std::unique_ptr<speechd_connection> open(const std::string& client_name,
                                                   std::chrono::milliseconds wait) = 0;
};

class espeak_engine {
 public:
  virtual ~espeak_engine() = default;
  virtual void synth(std::string_view utf8) = 0;
  virtual void cancel() = 0;
};

class scripted_app {
 public:
  virtual ~scripted_app() = default;
  virtual void output(std::u16string_view text) = 0;
  virtual bool is_running() = 0;
};

class speech_services {
 public:
  virtual ~speech_services() = default;
  // Each throws when the library or interface cannot be loaded.
  virtual std::unique_ptr<speechd_client> load_speech_dispatcher() = 0;
  // A ready engine: initialised, nothing more to do before speaking.
  virtual std::unique_ptr<espeak_engine> load_espeak() = 0;
  virtual std::unique_ptr<scripted_app> scripting_app(const std::string& name) = 0;
};

// --- all of it ------------------------------------------------------------

struct services {
  std::shared_ptr<system_info> system;
  std::shared_ptr<library_loader> loader;
  std::shared_ptr<com_client> com;
  std::shared_ptr<window_finder> windows;
  std::shared_ptr<environment> env;
  std::shared_ptr<file_system> files;
  std::shared_ptr<process_info> process;
  std::shared_ptr<special_folders> folders;
  std::shared_ptr<cp932_encoder> cp932;
  std::shared_ptr<speech_services> speech;
};

// This system's implementations, made once.
const services& native();

}  // namespace velmora::speech::platform
