// One running program per data folder. The first start on a data folder
// holds a lock on "velmora.lock" in it for as long as it runs and listens on
// a local socket; a later start finds the lock held, hands its working folder
// and its targets to the running program over that socket and ends, without
// writing anything. Two copies on one data folder would share recovery
// files, the session and the bookmarks, and each would delete or overwrite
// what the other wrote.
//
// The kernel drops both the lock and the socket's name when the process
// ends, however it ends, so a killed or crashed program never keeps the
// next start out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// What a later start hands over: its working folder and its targets exactly
// as it was given them (any bytes but NUL, which no argument can hold).
struct handover_request {
  std::string working_directory;
  std::vector<std::string> targets;
  bool operator==(const handover_request&) const = default;
};

// A fixed header, then the folder and every target, each ended by a NUL.
std::string encode_request(const handover_request& request);
// nullopt for bytes that are not a whole request.
std::optional<handover_request> decode_request(std::string_view bytes);

// The name of the running program's socket in the abstract namespace (the
// leading NUL included): a digest of the user id and the canonical data
// folder, so a folder reached through a link or "." finds the same program,
// and a folder path of any length fits.
std::string instance_address(const std::filesystem::path& data_directory, uid_t uid);

// The running program's hold on its data folder: the lock and the listening
// socket, both closed when it goes.
class instance_owner {
 public:
  // Takes over the two descriptors (the socket may be -1: not listening).
  instance_owner(int lock_fd, int listen_fd, std::string listen_problem);
  ~instance_owner();
  instance_owner(const instance_owner&) = delete;
  instance_owner& operator=(const instance_owner&) = delete;

  // Takes later starts' requests from the GLib main loop of this thread
  // (the GUI loop in the program). `handle` gets each whole request and says
  // whether it takes it; the later start hears the answer. Connections from
  // another user are closed unread.
  void listen(std::function<bool(handover_request)> handle);
  // Why no later start can reach this program (the socket's name is taken
  // by another user's process), or empty.
  const std::string& listen_problem() const { return listen_problem_; }

 private:
  struct connection;
  static int on_accept(int fd, unsigned condition, void* self);
  static int on_data(int fd, unsigned condition, void* conn);
  void drop(connection* conn);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned listen_source_ = 0;
  std::string listen_problem_;
  std::function<bool(handover_request)> handle_;
  std::vector<std::unique_ptr<connection>> connections_;
};

struct instance_claim {
  enum class outcome { run, handed_over, failed };
  outcome result = outcome::failed;
  std::string error;                       // when failed: what to tell the user
  std::unique_ptr<instance_owner> owner;   // when run
};

// Decides what this start does on `data_directory`. When no program holds
// the folder, this one takes it (creating the folder and its lock file when
// missing): run. When one does, the request goes to it and the answer is
// awaited for at most `patience`: handed_over once it has taken the request,
// failed when it does not answer in time, is ending, or is not this user's;
// nothing is created or written then.
// The same decision for a start that must not create anything yet (no
// display is open): nullopt when no program holds the folder, else the
// outcome of the hand-over.
std::optional<instance_claim> hand_over_if_running(const std::filesystem::path& data_directory,
                                                   const handover_request& request,
                                                   std::chrono::milliseconds patience);

instance_claim claim_data_folder(const std::filesystem::path& data_directory, const handover_request& request,
                                 std::chrono::milliseconds patience);

}  // namespace velmora::app
