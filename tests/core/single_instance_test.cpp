/*
 * Checks that one process per folder becomes the instance and that later launches pass it their
 * arguments and working folder. Each test calls acquire on a folder of its own, and both launches
 * usually run inside the test process: the first call yields Primary and a guard, the next
 * HandedOver and no guard. The guard passes what arrives to its handler, and Received collects it
 * until the test has waited for enough of it. The other tests prepare the folder, the lock or the
 * socket by hand to imitate a crashed, hostile, silent or busy counterpart. The guard has to be
 * released before the folder can get a new instance.
 */
#include "shell/services/single_instance.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "temp_dir.h"

namespace tl::shell::services {
namespace {

using Outcome = SingleInstanceGuard::Outcome;

// The mutex and the condition variable let the handler run on another thread than the test. The
// handler keeps a pointer to this object, which must therefore outlive every call of it.
struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<HandOver> all;
  SingleInstanceGuard::Handler handler() {
    return [this](const HandOver& h) {
      std::lock_guard lock(mutex);
      all.push_back(h);
      cv.notify_all();
    };
  }
  // Returns as soon as n hand-overs are there, also when they came before the wait began. After 20
  // seconds it returns the smaller count, so a lost hand-over fails the caller's check and does
  // not hang the test.
  size_t wait_for(size_t n) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return all.size() >= n; });
    return all.size();
  }
};

TEST(SingleInstance, SecondLaunchHandsOverItsArgumentsAndTheFirstKeepsRunning) {
  testing::TempDir tmp;
  std::string dir = tmp / "run";
  std::shared_ptr<SingleInstanceGuard> first;
  // The folder does not exist yet, so acquire has to create it, and with access for its owner
  // alone.
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {}, &first), Outcome::Primary);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A launch before the handler exists is kept and delivered when it is set.
  std::shared_ptr<SingleInstanceGuard> none;
  // HandedOver means that the instance took the message, not that a handler has seen it, since
  // none is set at this point.
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {{"--early"}, "/"}, &none), Outcome::HandedOver);
  EXPECT_EQ(none, nullptr);
  Received received;
  first->set_handler(received.handler());
  ASSERT_EQ(received.wait_for(1), 1u);
  EXPECT_EQ(received.all[0].args, std::vector<std::string>{"--early"});

  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {{"a", "ü b"}, "/tmp"}, &none), Outcome::HandedOver);
  // The count includes the early launch, so the second delivery makes it 2 and lies at index 1.
  ASSERT_EQ(received.wait_for(2), 2u);
  EXPECT_EQ(received.all[1].args, (std::vector<std::string>{"a", "ü b"}));
  EXPECT_EQ(received.all[1].cwd, "/tmp");

  // After release (restart) the next launch becomes the instance.
  first->release();
  std::shared_ptr<SingleInstanceGuard> next;
  // The first guard object still exists here. It is release() that frees the folder, not the end
  // of the object.
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {}, &next), Outcome::Primary);
  next->release();
}

TEST(SingleInstance, AStaleSocketIsTakenOver) {
  testing::TempDir tmp;
  std::string dir = tmp / "run";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // A socket file whose listener is gone: connecting to it is refused.
  std::string path = dir + "/instance.sock";
  // Binding creates the socket file and closing the descriptor does not delete it, which is what a
  // crashed instance leaves behind. No process holds a lock here, so the launch below must take
  // over and not wait for an answer.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  std::shared_ptr<SingleInstanceGuard> guard;
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {}, &guard), Outcome::Primary);
  Received received;
  guard->set_handler(received.handler());
  std::shared_ptr<SingleInstanceGuard> none;
  // A second launch that gets through proves that the new instance listens at the path of the old
  // socket.
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {{"x"}, "/"}, &none), Outcome::HandedOver);
  EXPECT_EQ(received.wait_for(1), 1u);
  guard->release();
}

TEST(SingleInstance, AFolderOpenToOthersIsClosedAndAForeignFolderRefused) {
  testing::TempDir tmp;
  std::string dir = tmp / "run";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::shared_ptr<SingleInstanceGuard> guard;
  // A folder of the same user that is too open is no error: acquire narrows it from 0755 to 0700
  // and goes on.
  ASSERT_TRUE(SingleInstanceGuard::acquire(dir, {}, &guard).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  guard->release();

  // The part above runs for every user. Giving a folder away takes root, so the rest is skipped
  // otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a folder's owner needs root";
  std::string foreign = tmp / "foreign";
  ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  // The mode is already 0700, so the owner is the sole reason for the refusal.
  auto r = SingleInstanceGuard::acquire(foreign, {}, &guard);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("belongs to another user"), std::string::npos);
}

TEST(SingleInstance, AnotherUserCannotHandOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  testing::TempDir tmp;
  std::string dir = tmp / "run";
  std::shared_ptr<SingleInstanceGuard> guard;
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {}, &guard), Outcome::Primary);
  Received received;
  guard->set_handler(received.handler());
  // Open the way to the socket (as a careless setup might) so that only the peer check stands.
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  ::chmod(guard->socket_path().c_str(), 0777);

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must end through _exit on each path, or it would go on running the tests as a second
  // process. Its status tells the parent what happened: 3 for no change of user, 4 for no
  // connection, 1 for an answer received, 0 for none.
  if (child == 0) {
    // The group goes first, because after setuid the process has no right left to change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, guard->socket_path().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    const char message[] = "{\"args\":[\"evil\"],\"cwd\":\"/\"}\n";
    (void)::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);  // the guard may have closed already
    char answer[8] = {};
    // Waits until the guard answers or closes. A closed connection gives 0 and a reset one -1, and
    // both count as no answer.
    ssize_t n = ::read(fd, answer, sizeof answer);
    ::_exit(n > 0 ? 1 : 0);  // the guard closes the connection without an answer
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The guard still serves its own user afterwards, and the foreign call never arrived.
  std::shared_ptr<SingleInstanceGuard> none;
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {{"mine"}, "/"}, &none), Outcome::HandedOver);
  ASSERT_EQ(received.wait_for(1), 1u);
  // Hand-overs are stored in the order they arrive, so a foreign one let through earlier would
  // stand at index 0 in place of this one.
  EXPECT_EQ(received.all[0].args, std::vector<std::string>{"mine"});
  guard->release();
}

// Returns a connected socket that the caller has to close, or -1 when nobody accepts connections
// at the path.
int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstance, IdleConnectionsDoNotHoldUpAHandOver) {
  testing::TempDir tmp;
  std::string dir = tmp / "run";
  std::shared_ptr<SingleInstanceGuard> first;
  ASSERT_EQ(*SingleInstanceGuard::acquire(dir, {}, &first), Outcome::Primary);
  Received received;
  first->set_handler(received.handler());
  // Silent connections, one that stops mid-message, more than are served at once.
  std::vector<int> idle;
  // The connections stay open and say nothing, so a guard that served them one after the other, or
  // waited for each to finish, would never get to the real launch.
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(first->socket_path());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // The newest: the guard may already have dropped the oldest to make room.
  ASSERT_EQ(::send(idle.back(), "{\"args\":[", 9, MSG_NOSIGNAL), 9);

  std::shared_ptr<SingleInstanceGuard> none;
  auto second = SingleInstanceGuard::acquire(dir, {{"real"}, "/"}, &none);
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, Outcome::HandedOver);
  EXPECT_EQ(none, nullptr);
  // Exactly one: neither the silent connections nor the half message may reach the handler.
  ASSERT_EQ(received.wait_for(1), 1u);
  EXPECT_EQ(received.all[0].args, std::vector<std::string>{"real"});
  for (int fd : idle) ::close(fd);
  first->release();
}

// A process holds the lock, so an instance is alive; when it takes no hand-over the
// launch says so and never becomes a second instance.
TEST(SingleInstance, ALiveInstanceThatTakesNoHandOverIsNeverJoinedByASecond) {
  // The two cases are an instance that hangs after it has opened its socket, and one that has the
  // lock but has not got as far as the socket.
  for (bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "socket listens but nobody accepts" : "no socket yet");
    testing::TempDir tmp;
    std::string dir = tmp / "run";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    int lock = ::open((dir + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The lock belongs to this one opening of the file, so it also blocks a second opening within
    // the same process. That is why the test can play the living instance itself.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int listener = -1;
    std::string path = dir + "/instance.sock";
    if (listening) {
      listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, path.c_str());
      ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      // The kernel completes connections to a listening socket up to its backlog, so the launch
      // can connect and then gets no answer.
      ASSERT_EQ(::listen(listener, 8), 0);
    }
    std::shared_ptr<SingleInstanceGuard> guard;
    // The last argument limits the wait to 1.5 seconds, which keeps the test short.
    auto r = SingleInstanceGuard::acquire(dir, {{"x"}, "/"}, &guard, std::chrono::milliseconds(1500));
    ASSERT_TRUE(r.ok()) << r.error();
    // NotAnswered is a normal outcome and no error, and it comes without a guard, so the caller
    // holds nothing that would let it run as an instance.
    EXPECT_EQ(*r, Outcome::NotAnswered);
    EXPECT_EQ(guard, nullptr);
    struct stat st {};
    // With a listener the socket file must still be there, and without one the launch must not
    // have made any.
    EXPECT_EQ(::stat(path.c_str(), &st) == 0, listening);  // the live instance's socket stays
    if (listener >= 0) ::close(listener);
    ::close(lock);
  }
}

}  // namespace
}  // namespace tl::shell::services
