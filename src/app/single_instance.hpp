// One running program per data folder. The first start on a data folder
// holds a lock on "velmora.lock" in it for as long as it runs and listens on
// a local socket that only its user can create; a later start finds the lock
// held, hands its working folder and its targets to the running program over
// that socket and ends, without writing anything. Two copies on one data
// folder would share recovery files, the session and the bookmarks, and each
// would delete or overwrite what the other wrote.
//
// The kernel drops the lock when the process ends, however it ends; a socket
// file left by a program that died is replaced by the next one to hold the
// lock, so a killed or crashed program never keeps the next start out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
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

// Where the running program on `data_directory` may listen, in the order a
// later start looks: "velmora.socket" in the data folder, then, for a data
// folder that cannot hold a socket or that others may write in, a socket
// named after the canonical folder in the user's runtime folder
// (`runtime_directory`, normally $XDG_RUNTIME_DIR; left out when it is
// unset, relative, or not a folder of the user's alone). Only the user (and
// the administrator) can create a file in either place. A path longer than a
// socket address can hold is reached through its open folder.
std::vector<std::filesystem::path> instance_sockets(const std::filesystem::path& data_directory,
                                                    const char* runtime_directory);

// The running program's answer to one later start, given once: take() when
// it opens the targets, refuse() when it is closing. Dropped unanswered, it
// refuses.
class handover_reply {
 public:
  explicit handover_reply(int fd) : fd_(fd) {}
  ~handover_reply();
  handover_reply(const handover_reply&) = delete;
  handover_reply& operator=(const handover_reply&) = delete;
  // Tells the later start that its targets are taken; false (and nothing is
  // to be opened) when it has given up waiting and reported so.
  bool take();
  void refuse();

 private:
  int fd_;
};

// The running program's hold on its data folder: the lock and the listening
// socket, both closed (and the socket's file removed) when it goes.
class instance_owner {
 public:
  // At most this many later starts are heard at once; the rest wait in the
  // socket's queue.
  static constexpr std::size_t most_connections = 8;
  // A later start delivers its request within this time of being greeted, or
  // its connection is closed; no later start waits longer.
  static constexpr std::chrono::milliseconds request_time{5000};
  // The largest request: a working folder and a command line's arguments.
  static const std::size_t largest_request;

  // Takes over the descriptors (the socket may be -1: not listening; then
  // `listen_problem` says why). `socket_folder` and `socket_name` locate the
  // socket's file, removed when the owner goes.
  instance_owner(int lock_fd, int listen_fd, int socket_folder, std::string socket_name, std::string listen_problem);
  ~instance_owner();
  instance_owner(const instance_owner&) = delete;
  instance_owner& operator=(const instance_owner&) = delete;

  // Takes later starts' requests from the GLib main loop of this thread
  // (the GUI loop in the program). `handle` gets each whole request and the
  // reply with which it answers the later start, now or later. Connections
  // from another user are closed unread.
  void listen(std::function<void(handover_request, std::shared_ptr<handover_reply>)> handle);
  // Hears no more later starts and removes the socket's file; the lock is
  // kept until the owner goes. For an end that does not unwind.
  void stop_listening();
  // Why no later start can reach this program, or empty.
  const std::string& listen_problem() const { return listen_problem_; }

 private:
  struct connection;
  static int on_accept(int fd, unsigned condition, void* self);
  static int on_data(int fd, unsigned condition, void* conn);
  static int on_expired(void* conn);
  // Reads what has come; a whole request goes to the handler. False when
  // the connection is done with (handed on or dropped).
  bool read_request(connection* conn, bool last_chance);
  void drop(connection* conn);
  // Taking connections pauses while the most are heard, and for a moment
  // when descriptors run short.
  void stop_accepting();
  void start_accepting();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int socket_folder_ = -1;
  std::string socket_name_;
  unsigned listen_source_ = 0;
  unsigned resume_source_ = 0;
  std::string listen_problem_;
  std::function<void(handover_request, std::shared_ptr<handover_reply>)> handle_;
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
// awaited for at most `patience` (the connection included): handed_over once
// it has taken the request, failed when it does not answer in time, is
// closing, cannot be reached, or is not this user's; nothing is created or
// written then, and nothing sent can be opened after a failure.
// The same decision for a start that must not create anything yet (no
// display is open): nullopt when no program holds the folder, else the
// outcome of the hand-over.
std::optional<instance_claim> hand_over_if_running(const std::filesystem::path& data_directory,
                                                   const handover_request& request,
                                                   std::chrono::milliseconds patience);

instance_claim claim_data_folder(const std::filesystem::path& data_directory, const handover_request& request,
                                 std::chrono::milliseconds patience);

}  // namespace velmora::app
