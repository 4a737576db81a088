// One program per data folder, without a display: the request's bytes, the
// socket's name, and a later start against a holder that answers, one that
// does not, one that is ending and one that has gone.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <csignal>
#include <optional>

#include "app/single_instance.hpp"
#include "support/temp_folder.hpp"

using namespace velmora::app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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

TEST(InstanceAddress, OneNamePerFolderAndUserThatAlwaysFits) {
  velmora::testing::temp_folder dir;
  fs::create_directories(dir / "data");
  fs::create_directory_symlink(dir / "data", dir / "link");
  const std::string name = instance_address(dir / "data", 1000);
  EXPECT_EQ(name[0], '\0');  // abstract: no file anywhere
  for (const fs::path& same : {dir / "data" / "", dir / "data" / ".", dir / "link", dir / "x" / ".." / "data"})
    EXPECT_EQ(instance_address(same, 1000), name) << same;
  EXPECT_NE(instance_address(dir / "data", 1001), name);
  EXPECT_NE(instance_address(dir / "other", 1000), name);
  EXPECT_LE(instance_address(dir / std::string(3000, 'd'), 1000).size(), sizeof(sockaddr_un::sun_path));
}

class ClaimTest : public ::testing::Test {
 protected:
  // A later start on another thread while this one runs the holder's loop.
  instance_claim later_start(handover_request request, std::chrono::milliseconds patience = 5s) {
    auto later = std::async(std::launch::async, [&] { return claim_data_folder(data(), request, patience); });
    while (later.wait_for(0s) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
    return later.get();
  }
  fs::path data() const { return dir / "home" / ".Velmora"; }
  velmora::testing::temp_folder dir;
};

TEST_F(ClaimTest, TheFirstStartRunsAndALaterOneHandsItsTargetsOver) {
  instance_claim first = claim_data_folder(data(), {"/w", {"ignored"}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run) << first.error;
  EXPECT_TRUE(fs::is_regular_file(data() / "velmora.lock"));
  EXPECT_EQ(first.owner->listen_problem(), "");
  std::vector<handover_request> taken;
  first.owner->listen([&](handover_request r) {
    taken.push_back(std::move(r));
    return true;
  });

  const handover_request sent{"/somewhere/else", {"a\nb.md", "https://example.org/c.md"}};
  const instance_claim later = later_start(sent);
  EXPECT_EQ(later.result, instance_claim::outcome::handed_over) << later.error;
  EXPECT_EQ(later.owner, nullptr);
  EXPECT_EQ(taken, std::vector<handover_request>{sent});
  // And again: the holder keeps listening.
  EXPECT_EQ(later_start({"/w", {}}).result, instance_claim::outcome::handed_over);
  EXPECT_EQ(taken.size(), 2u);

  // Once it has gone, nothing of it stops the next start.
  first.owner.reset();
  instance_claim next = claim_data_folder(data(), {"/w", {}}, 5s);
  EXPECT_EQ(next.result, instance_claim::outcome::run) << next.error;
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
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run) << first.error;
  std::vector<handover_request> taken;
  first.owner->listen([&](handover_request r) { return taken.push_back(std::move(r)), true; });

  auto later = std::async(std::launch::async, [&] { return hand_over_if_running(data(), {"/w", {"t.md"}}, 5s); });
  while (later.wait_for(0s) != std::future_status::ready) g_main_context_iteration(nullptr, FALSE);
  const auto outcome = later.get();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->result, instance_claim::outcome::handed_over) << outcome->error;
  EXPECT_EQ(taken, (std::vector<handover_request>{{"/w", {"t.md"}}}));
}

TEST_F(ClaimTest, AHolderThatDoesNotAnswerFailsTheLaterStartAndNeverSeesItsRequest) {
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run);
  int calls = 0;
  first.owner->listen([&](handover_request) { return ++calls, true; });
  // Its loop does not run, as in a stopped or hung program.
  const auto start = std::chrono::steady_clock::now();
  const instance_claim later = claim_data_folder(data(), {"/w", {"late.md"}}, 300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(later.result, instance_claim::outcome::failed);
  EXPECT_NE(later.error.find("did not answer within 1 second."), std::string::npos) << later.error;
  // When it runs again it finds a connection already given up on.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(ClaimTest, AHolderThatIsEndingRefusesTheRequest) {
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  ASSERT_EQ(first.result, instance_claim::outcome::run);
  first.owner->listen([](handover_request) { return false; });
  const instance_claim later = later_start({"/w", {"x.md"}});
  EXPECT_EQ(later.result, instance_claim::outcome::failed);
  EXPECT_NE(later.error.find("is closing"), std::string::npos) << later.error;
}

// Runs `body` in a child process under another user id; its exit status.
int as_another_user(const std::function<int()>& body, const std::function<void()>& meanwhile = [] {}) {
  const pid_t pid = fork();
  if (pid == 0) _exit(setuid(65534) == 0 ? body() : 99);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) meanwhile();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

int connect_to(const std::string& address) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, address.data(), address.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  return connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) == 0 ? fd : -1;
}

TEST_F(ClaimTest, AnotherUsersProgramIsNeitherHeardNorTrusted) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string address = instance_address(data(), getuid());
  {
    instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
    ASSERT_EQ(first.result, instance_claim::outcome::run);
    int calls = 0;
    first.owner->listen([&](handover_request) { return ++calls, true; });
    // Another user's request: no greeting, the connection closed, nothing taken.
    const int status = as_another_user(
        [&] {
          const int fd = connect_to(address);
          if (fd < 0) return 2;
          const std::string request = encode_request({"/tmp", {"/etc/shadow"}});
          send(fd, request.data(), request.size(), MSG_NOSIGNAL);
          shutdown(fd, SHUT_WR);
          // Closed unread, the connection ends or is reset; never greeted.
          char c;
          const ssize_t n = recv(fd, &c, 1, 0);
          return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : n > 0 ? 1 : 3;
        },
        [] { g_main_context_iteration(nullptr, FALSE); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(calls, 0);
  }
  // Another user's process on the name: this user's program runs all the
  // same, and a later start will not hand it anything.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t squatter = fork();
  if (squatter == 0) {
    if (setuid(65534) != 0) _exit(99);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, address.data(), address.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || listen(fd, 4) != 0) _exit(2);
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char r;
  ASSERT_EQ(read(ready[0], &r, 1), 1);
  instance_claim first = claim_data_folder(data(), {"/w", {}}, 5s);
  EXPECT_EQ(first.result, instance_claim::outcome::run) << first.error;
  EXPECT_NE(first.owner->listen_problem(), "");
  const instance_claim later = claim_data_folder(data(), {"/w", {"secret.md"}}, 5s);
  EXPECT_EQ(later.result, instance_claim::outcome::failed);
  EXPECT_NE(later.error.find("another user"), std::string::npos) << later.error;
  kill(squatter, SIGKILL);
  waitpid(squatter, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
