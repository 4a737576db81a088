// One program per data folder, without a display: the request's bytes, the
// places of the socket, and a later start against a holder that answers,
// one that does not, one that is closing, one that has gone, one of another
// user, and connections that try to wear the holder out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "app/single_instance.hpp"
#include "support/temp_folder.hpp"

using namespace velmora::app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

TEST(HandoverRequest, AnyTargetBytesComeThroughAndBrokenRequestsAreRefused) {
  for (const handover_request& request : std::vector<handover_request>{
           {"/home/user/notes", {}},
           {"", {"a\nb.md", "", "[draft].md", "\xff\xfe bad UTF-8", "https://example.org/x.md", "-- not an option"}},
       }) {
    EXPECT_EQ(decode_request(encode_request(request)), request);
  }
  const std::string good = encode_request({"/w", {"t.md"}});
  for (const std::string& bad : {std::string(), good.substr(0, good.size() - 1), good.substr(0, 19),
                                 "velmora-handover 2" + good.substr(18), "x" + good})
    EXPECT_EQ(decode_request(bad), std::nullopt) << bad;
}

TEST(InstanceSockets, OnlyPlacesWhereTheUserAloneCreatesFiles) {
  velmora::testing::temp_folder dir;
  const fs::path data = dir / "data", run = dir / "run";
  fs::create_directories(data);
  fs::create_directories(run);
  fs::permissions(data, fs::perms(0755));
  fs::permissions(run, fs::perms(0700));
  fs::create_directory_symlink(data, dir / "link");
  const auto places = instance_sockets(data, run.c_str());
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], data / "velmora.socket");
  EXPECT_EQ(places[1].parent_path(), run);
  // One name in the runtime folder per data folder, however it is written.
  for (const fs::path& same : {data / "", data / ".", dir / "link", dir / "x" / ".." / "data"})
    EXPECT_EQ(instance_sockets(same, run.c_str()).back(), places[1]) << same;
  fs::create_directories(dir / "other");
  EXPECT_NE(instance_sockets(dir / "other", run.c_str()).back(), places[1]);
  // A runtime folder that is unset, relative, missing or open to others is
  // no place; nor is a data folder that others may write in.
  for (const char* runtime : {static_cast<const char*>(nullptr), "", "run", "/nonexistent/run"})
    EXPECT_EQ(instance_sockets(data, runtime), std::vector<fs::path>{data / "velmora.socket"}) << runtime;
  fs::permissions(run, fs::perms(01777));
  EXPECT_EQ(instance_sockets(data, run.c_str()), std::vector<fs::path>{data / "velmora.socket"});
  fs::permissions(run, fs::perms(0700));
  fs::permissions(data, fs::perms(0775));
  EXPECT_EQ(instance_sockets(data, run.c_str()), std::vector<fs::path>{places[1]});
}

// How often the holder's loop finds something to do before it goes idle;
// a loop that never goes idle spins.
int turns_until_idle() {
  int turns = 0;
  while (g_main_context_iteration(nullptr, FALSE) && turns < 100'000) ++turns;
  return turns;
}

// One turn of the holder's loop, or a moment's pause when it has nothing to
// do; never a wait for what may not come.
void turn() {
  if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
}

sockaddr_un unix_address(const fs::path& socket) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

bool bind_to(int fd, const fs::path& socket) {
  const sockaddr_un addr = unix_address(socket);
  return bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// A client's connection to `socket`, without blocking; -1 when refused or
// when the queue is full.
int connect_to(const fs::path& socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = unix_address(socket);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  close(fd);
  return -1;
}

// What a client has been sent so far, without waiting: the bytes, and
// whether the other side has closed.
std::pair<std::string, bool> received(int fd) {
  std::string bytes;
  for (;;) {
    char buffer[256];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    return {bytes, n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)};
  }
}

class ClaimTest : public ::testing::Test {
 protected:
  fs::path data() const { return dir / "home" / ".Velmora"; }
  fs::path socket() const { return data() / "velmora.socket"; }

  // A later start on a thread of its own while this one runs the holder's
  // loop (when `run_loop`). nullopt when it has not ended within `limit`:
  // it is left to itself then, so the test fails instead of hanging.
  std::optional<instance_claim> later_start(handover_request request, std::chrono::milliseconds patience = 5s,
                                            bool run_loop = true, std::chrono::milliseconds limit = 30s,
                                            const std::function<void()>& meanwhile = [] {}) {
    auto promise = std::make_shared<std::promise<instance_claim>>();
    std::future<instance_claim> done = promise->get_future();
    std::thread([promise, folder = data(), request, patience] {
      promise->set_value(claim_data_folder(folder, request, patience));
    }).detach();
    const auto deadline = steady::now() + limit;
    while (done.wait_for(1ms) != std::future_status::ready) {
      if (steady::now() > deadline) return std::nullopt;
      if (run_loop) g_main_context_iteration(nullptr, FALSE);
      meanwhile();
    }
    return done.get();
  }

  // The running program: taking every request it is handed.
  instance_claim first_start(std::vector<handover_request>& taken) {
    instance_claim first = claim_data_folder(data(), {"/w", {"ignored"}}, 5s);
    EXPECT_EQ(first.result, instance_claim::outcome::run) << first.error;
    if (first.owner)
      first.owner->listen([&taken](handover_request r, std::shared_ptr<handover_reply> reply) {
        if (reply->take()) taken.push_back(std::move(r));
      });
    return first;
  }

  // A stand-in for the running program: the data folder's lock held and a
  // socket listening in the program's place; it does nothing by itself.
  void stand_in_holder(int& lock, int& listener) {
    fs::create_directories(data());
    lock = open((data() / "velmora.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(bind_to(listener, socket()));
    ASSERT_EQ(listen(listener, 4), 0);
  }

  velmora::testing::temp_folder dir;
};

TEST_F(ClaimTest, TheFirstStartRunsAndALaterOneHandsItsTargetsOver) {
  // A socket left by a program that died does not keep this one from listening.
  fs::create_directories(data());
  {
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_TRUE(bind_to(stale, socket()));
    close(stale);
  }
  std::vector<handover_request> taken;
  instance_claim first = first_start(taken);
  ASSERT_TRUE(first.owner);
  EXPECT_TRUE(fs::is_regular_file(data() / "velmora.lock"));
  EXPECT_EQ(first.owner->listen_problem(), "");
  EXPECT_EQ(fs::status(socket()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const handover_request sent{"/somewhere/else", {"a\nb.md", "https://example.org/c.md"}};
  const auto later = later_start(sent);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->result, instance_claim::outcome::handed_over) << later->error;
  EXPECT_EQ(later->owner, nullptr);
  EXPECT_EQ(taken, std::vector<handover_request>{sent});
  // And again, with as much as a command line can hold: the holder keeps
  // listening.
  const handover_request full{"/w", std::vector<std::string>(40, std::string(100'000, 't'))};
  EXPECT_EQ(later_start(full)->result, instance_claim::outcome::handed_over);
  EXPECT_EQ(taken.size(), 2u);

  // Once it has gone, nothing of it stops the next start.
  first.owner.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket())));
  instance_claim next = claim_data_folder(data(), {"/w", {}}, 5s);
  EXPECT_EQ(next.result, instance_claim::outcome::run) << next.error;
}

TEST_F(ClaimTest, AFolderPathOfAnyLengthHasItsSocket) {
  const fs::path deep = dir / std::string(200, 'd') / "home" / ".Velmora";
  instance_claim first = claim_data_folder(deep, {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run) << first.error;
  EXPECT_EQ(first.owner->listen_problem(), "");
  EXPECT_TRUE(fs::is_socket(deep / "velmora.socket"));
  int calls = 0;
  first.owner->listen([&](handover_request, std::shared_ptr<handover_reply> reply) { calls += reply->take(); });
  auto later = std::async(std::launch::async, [&] { return claim_data_folder(deep, {"/w", {"t.md"}}, 5s); });
  while (later.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  const instance_claim got = later.get();
  EXPECT_EQ(got.result, instance_claim::outcome::handed_over) << got.error;
  EXPECT_EQ(calls, 1);
}

TEST_F(ClaimTest, WithNoPlaceForItsSocketTheProgramRunsAndLaterStartsSaySo) {
  // A data folder others may write in, and no runtime folder.
  unsetenv("XDG_RUNTIME_DIR");
  fs::create_directories(data());
  fs::permissions(data(), fs::perms(0777));
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run) << first.error;
  EXPECT_NE(first.owner->listen_problem().find("cannot listen for later starts"), std::string::npos);
  EXPECT_FALSE(fs::exists(socket()));
  const auto later = later_start({"/w", {"t.md"}}, 300ms);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->result, instance_claim::outcome::failed);
  EXPECT_NE(later->error.find("later starts cannot reach it"), std::string::npos) << later->error;
  // Once the program has ended, a later start that is still trying runs:
  // it ends once the later start has the lock file open too.
  const auto lock_holders = [&] {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec))
      count += fs::read_symlink(fd.path(), ec) == data() / "velmora.lock";
    return count;
  };
  const auto next = later_start({"/w", {}}, 60s, false, 30s, [&] {
    if (first.owner && lock_holders() == 2) first.owner.reset();
  });
  ASSERT_TRUE(next);
  EXPECT_EQ(next->result, instance_claim::outcome::run) << next->error;
}

TEST_F(ClaimTest, TheLookBeforeTheDisplayCreatesNothingAndHandsOverToAHolder) {
  EXPECT_EQ(hand_over_if_running(data(), {"/w", {}}, 5s), std::nullopt);
  EXPECT_FALSE(fs::exists(data()));
  {
    instance_claim gone = claim_data_folder(data(), {"/w", {}}, 5s);
    ASSERT_EQ(gone.result, instance_claim::outcome::run);
  }
  // A lock file left by a program that has ended: free, and left free.
  EXPECT_EQ(hand_over_if_running(data(), {"/w", {}}, 5s), std::nullopt);
  std::vector<handover_request> taken;
  instance_claim first = first_start(taken);
  ASSERT_TRUE(first.owner);

  auto later = std::async(std::launch::async, [&] { return hand_over_if_running(data(), {"/w", {"t.md"}}, 5s); });
  while (later.wait_for(1ms) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  const auto outcome = later.get();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, instance_claim::outcome::handed_over) << outcome->error;
  EXPECT_EQ(taken, (std::vector<handover_request>{{"/w", {"t.md"}}}));
}

TEST_F(ClaimTest, AHolderThatDoesNotAnswerFailsTheLaterStartInTimeAndNeverSeesItsRequest) {
  std::vector<handover_request> taken;
  instance_claim first = first_start(taken);
  ASSERT_TRUE(first.owner);
  // Its loop does not run, as in a stopped or hung program: first with room
  // in its queue, then with the queue full, where a connect would wait.
  std::vector<int> queued;
  for (int round = 0; round < 2; ++round) {
    const auto start = steady::now();
    const auto later = later_start({"/w", {"late.md"}}, 300ms, false);
    ASSERT_TRUE(later) << "round " << round << ": the later start did not end";
    EXPECT_LT(steady::now() - start, 3s);
    EXPECT_EQ(later->result, instance_claim::outcome::failed);
    EXPECT_NE(later->error.find("did not answer within 1 second."), std::string::npos) << later->error;
    for (int fd; (fd = connect_to(socket())) >= 0;) queued.push_back(fd);
  }
  for (int fd : queued) close(fd);
  // When it runs again it finds connections already given up on.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_TRUE(taken.empty());
}

TEST_F(ClaimTest, AHolderThatAcceptsButNeverGreetsReceivesNoRequestBytes) {
  int lock = -1, listener = -1;
  stand_in_holder(lock, listener);
  int accepted = -1;
  const auto later = later_start({"/w", {"secret.md"}}, 300ms, false, 30s, [&] {
    if (accepted < 0) accepted = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
  });
  ASSERT_TRUE(later);
  EXPECT_EQ(later->result, instance_claim::outcome::failed);
  ASSERT_GE(accepted, 0);
  const auto [bytes, closed] = received(accepted);
  EXPECT_EQ(bytes, "");
  EXPECT_TRUE(closed);
  for (int fd : {accepted, listener, lock}) close(fd);
}

TEST_F(ClaimTest, AHolderThatIsClosingSaysSo) {
  // It refuses, or drops the request unanswered.
  for (const bool answers : {true, false}) {
    instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
    ASSERT_EQ(first.result, instance_claim::outcome::run);
    first.owner->listen([&](handover_request, std::shared_ptr<handover_reply> reply) {
      if (answers) reply->refuse();
    });
    const auto later = later_start({"/w", {"x.md"}});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->result, instance_claim::outcome::failed);
    EXPECT_NE(later->error.find("is closing"), std::string::npos) << later->error;
  }
  // It closes the connection as it ends: the later start says so at once,
  // not once its patience has run out.
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run);
  first.owner->listen([](handover_request, std::shared_ptr<handover_reply>) {});
  bool accepted = false;
  const auto later = later_start({"/w", {"x.md"}}, 60s, false, 30s, [&] {
    // Once the connection has come in.
    if (!accepted && (accepted = g_main_context_iteration(nullptr, FALSE))) first.owner.reset();
  });
  ASSERT_TRUE(later) << "the later start waited for an answer from a program that had gone";
  EXPECT_NE(later->error.find("is closing"), std::string::npos) << later->error;
}

TEST_F(ClaimTest, ConnectionsThatSendNothingOrTooMuchCannotWearTheHolderOut) {
  int calls = 0;
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run);
  first.owner->listen([&](handover_request, std::shared_ptr<handover_reply> reply) { calls += reply->take(); });

  // Idle connections: a few are heard at once, each only for a while.
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i)
    if (const int fd = connect_to(socket()); fd >= 0) idle.push_back(fd);
  turns_until_idle();
  const auto greeted = [&] {
    std::size_t count = 0;
    for (int fd : idle) count += received(fd).first == "velmora\n";
    return count;
  };
  EXPECT_EQ(greeted(), instance_owner::most_connections);
  const auto closed_by_holder = [&] {
    std::size_t count = 0;
    for (int fd : idle) count += received(fd).second;
    return count;
  };
  const auto deadline = steady::now() + 30s;
  while (closed_by_holder() < instance_owner::most_connections && steady::now() < deadline)
    turn();
  EXPECT_GE(closed_by_holder(), instance_owner::most_connections);
  for (int fd : idle) close(fd);

  // Out of descriptors, the holder waits a moment rather than spin.
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i)
    if (const int fd = connect_to(socket()); fd >= 0) waiting.push_back(fd);
  ASSERT_FALSE(waiting.empty());
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  const int lowest_free = open("/dev/null", O_RDONLY);
  close(lowest_free);
  rlimit scarce = limit;
  scarce.rlim_cur = static_cast<rlim_t>(lowest_free);
  setrlimit(RLIMIT_NOFILE, &scarce);
  const int turns = turns_until_idle();
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_LT(turns, 100) << "the holder spins on a connection it cannot take";
  // With descriptors again, it takes the connection that waited.
  const auto greeting_deadline = steady::now() + 30s;
  std::string got;
  while ((got += received(waiting[0]).first) != "velmora\n" && steady::now() < greeting_deadline)
    turn();
  EXPECT_EQ(got, "velmora\n");
  for (int fd : waiting) close(fd);

  // A request larger than any command line is not taken in.
  const handover_request huge{"/w", std::vector<std::string>(70, std::string(100'000, 'h'))};
  ASSERT_GT(encode_request(huge).size(), instance_owner::largest_request);
  const auto later = later_start(huge);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->result, instance_claim::outcome::failed);
  EXPECT_EQ(calls, 0);
}

// The end of a pipe or socket pair that this process keeps; the other end
// is closed, so a child that ends early is seen at once.
int keep_end(int (&pipe_fds)[2], int keep) {
  close(pipe_fds[1 - keep]);
  return pipe_fds[keep];
}

// Runs `body` in a child process under another user id. `meanwhile` runs in
// this one until the child ends; its exit status, or 97 when it had to be
// killed after `limit`.
int as_another_user(const std::function<int()>& body, const std::function<void()>& meanwhile = [] {},
                    std::chrono::milliseconds limit = 60s) {
  const pid_t pid = fork();
  if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 ? body() : 99);
  const auto deadline = steady::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (steady::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return 97;
    }
    meanwhile();
    std::this_thread::sleep_for(1ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(ClaimTest, AnotherUsersProgramIsNeitherHeardNorTrusted) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Every folder on the way may be passed through by others.
  fs::create_directories(data());
  for (const fs::path& folder : {dir.path(), dir / "home", data()}) fs::permissions(folder, fs::perms(0755));
  const fs::path run = dir / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms(0700));
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  const std::vector<fs::path> places = instance_sockets(data(), run.c_str());
  ASSERT_EQ(places.size(), 2u);

  // Another user cannot take any of this user's places before it starts.
  EXPECT_EQ(as_another_user([&] {
              for (const fs::path& place : places) {
                if (bind_to(::socket(AF_UNIX, SOCK_STREAM, 0), place)) return 1;
              }
              return 0;
            }),
            0);
  std::vector<handover_request> taken;
  {
    instance_claim first = first_start(taken);
    ASSERT_TRUE(first.owner);
    EXPECT_EQ(first.owner->listen_problem(), "");
    // Nor is it heard where it could connect: no greeting, nothing taken.
    fs::permissions(socket(), fs::perms(0666));
    const int status = as_another_user(
        [&] {
          const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
          const sockaddr_un addr = unix_address(socket());
          if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 2;
          const std::string request = encode_request({"/tmp", {"/etc/shadow"}});
          send(fd, request.data(), request.size(), MSG_NOSIGNAL);
          shutdown(fd, SHUT_WR);
          char c;
          const ssize_t n = recv(fd, &c, 1, 0);
          return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : n > 0 ? 1 : 3;
        },
        [] { g_main_context_iteration(nullptr, FALSE); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(taken.empty());
    // This user's own later start is heard as ever.
    const auto later = later_start({"/w", {"mine.md"}});
    ASSERT_TRUE(later);
    EXPECT_EQ(later->result, instance_claim::outcome::handed_over) << later->error;
    EXPECT_EQ(taken.size(), 1u);
  }

  // A program of another user in the later start's place gets nothing, and
  // the later start says whose it is. Here the data folder is the other
  // user's, and the administrator's process listens in it.
  fs::remove_all(data());
  fs::create_directories(data());
  for (const fs::path& path : {data(), run}) ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  int lock = -1, listener = -1;
  stand_in_holder(lock, listener);
  ASSERT_EQ(chown((data() / "velmora.lock").c_str(), 65534, 65534), 0);
  fs::permissions(socket(), fs::perms(0666));
  int said[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, said), 0);
  std::vector<int> accepted;
  const int status = as_another_user(
      [&] {
        close(said[0]);
        const instance_claim later = claim_data_folder(data(), {"/w", {"secret.md"}}, 5s);
        (void)!write(said[1], later.error.data(), later.error.size());
        return later.result == instance_claim::outcome::failed ? 0 : 1;
      },
      [&] {
        if (const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK); fd >= 0) {
          (void)!send(fd, "velmora\n", 8, MSG_NOSIGNAL);
          accepted.push_back(fd);
        }
      });
  const int from_child = keep_end(said, 0);
  EXPECT_EQ(status, 0);
  const std::string error = received(from_child).first;
  EXPECT_NE(error.find("in use by a program of another user"), std::string::npos) << error;
  for (int fd : accepted) EXPECT_EQ(received(fd).first, "") << "the later start sent its request";
  for (int fd : accepted) close(fd);
  for (int fd : {from_child, listener, lock}) close(fd);
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
