#include "doorkit/node_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "support/end_code.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

using testing::EndCodeOf;
using testing::KitFixture;
using testing::TempDir;

std::string OwnName() {
  const passwd* account = ::getpwuid(::geteuid());
  return account ? std::string(account->pw_name) : "uid " + std::to_string(::geteuid());
}

// flock(2) locks belong to the open file, so a second lock in the same process stands for a
// second door on the node.
TEST(NodeLockTest, ASecondDoorOnTheNodeEndsWithAccessDenied) {
  TempDir dir;
  const std::string drop = dir.path() + "/";
  {
    NodeLock first(drop);
    EXPECT_TRUE(first.held());
    const auto end = testing::EndOf([&] { NodeLock second(drop); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code(), 5);
    EXPECT_EQ(end->reason(),
              "another door is running on this node: " + drop + ".tarvelin.lock is locked");
  }
  // The first door has ended: the lock went with it.
  EXPECT_EQ(EndCodeOf([&] { NodeLock again(drop); }), -1);
}

// Where no lock file can be made (here the name is taken by a directory; a read-only drop
// directory is the real case) the drop-file directory itself carries the lock, when no other
// account can open it (rwx------); one that others can read is refused, as anyone could hold
// it.
TEST(NodeLockTest, WithoutALockFileTheDirectoryIsLockedWhenOnlyWeCanOpenIt) {
  TempDir dir;
  dir.MakeDir(".tarvelin.lock");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  {
    NodeLock first(dir.path());
    EXPECT_TRUE(first.held());
    EXPECT_EQ(EndCodeOf([&] { NodeLock second(dir.path()); }), 5);
  }
  for (const mode_t mode : {0755, 0705, 0750}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(dir.path().c_str(), mode), 0);
    const auto end = testing::EndOf([&] { NodeLock door(dir.path()); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code(), 5);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    EXPECT_EQ(end->reason(), "no node lock can be made in " + dir.path() +
                                 " (Is a directory) and the directory itself is open to other "
                                 "accounts (owner " +
                                 OwnName() + ", mode " + octal +
                                 "), which could hold this node at will: let the door's account "
                                 "write in it");
    EXPECT_EQ(NodeLockProblem(dir.path()), end->reason());
  }
}

// The lock file is made rw------- whatever the umask, and one of ours left rw-r--r-- (as older
// versions made it) is closed to others before it is locked: flock(2) works on a read-only
// descriptor, so any account that could open it could hold the node.
TEST(NodeLockTest, TheLockFileIsOpenToNoOtherAccount) {
  TempDir dir;
  const std::string lock_file = dir.Join(".tarvelin.lock");
  const mode_t mask = ::umask(0);
  {
    NodeLock door(dir.path());
    EXPECT_TRUE(door.held());
  }
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat(lock_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::chmod(lock_file.c_str(), 0666), 0);
  {
    NodeLock door(dir.path());
    EXPECT_TRUE(door.held());
    ASSERT_EQ(::stat(lock_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  // Another account, made to try what it could do before: open the file and hold the lock.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    ::_exit(fd < 0 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another account opened the lock";
  // A lock file of another account is not locked: its owner could hold it at will.
  ASSERT_EQ(::chown(lock_file.c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(lock_file.c_str(), 0644), 0);
  const auto end = testing::EndOf([&] { NodeLock door(dir.path()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code(), 5);
  EXPECT_EQ(end->reason(), "the node lock " + lock_file +
                               " is another account's (owner uid 4321, mode 0644), which could "
                               "hold this node at will: remove it, the door makes its own");
  EXPECT_EQ(NodeLockProblem(dir.path()), end->reason());
}

// A lock file of another account that this one may not open: locking the directory instead
// would let this door run beside one that holds the file (a root door and a user's door on one
// node). Refused, exit code 5, saying why.
TEST(NodeLockTest, ALockFileThatCannotBeOpenedIsARefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  dir.Write(".tarvelin.lock", "");
  ASSERT_EQ(::chmod(dir.Join(".tarvelin.lock").c_str(), 0600), 0);  // root's, unreadable to others
  NodeLock root_door(dir.path());
  ASSERT_TRUE(root_door.held());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const auto end = testing::EndOf([&] { NodeLock user_door(dir.path()); });
    const bool refused = end && end->code() == 5 &&
                         end->reason() == "cannot take the node lock " +
                                              dir.Join(".tarvelin.lock") + ": Permission denied" &&
                         NodeLockProblem(dir.path()) == end->reason();
    ::_exit(refused ? 0 : end ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused otherwise, 2: the user's door ran";
  EXPECT_EQ(NodeLockProblem(dir.path()),
            "another door is running on this node: " + dir.Join(".tarvelin.lock") + " is locked");
}

TEST(NodeLockTest, LeftoverTemporariesOfOurOwnPatternAreRemoved) {
  TempDir dir;
  const std::vector<std::string> ours = {".EXITINFO.BBS.tmpAbC123", ".exitinfo.bbs.tmp000000",
                                         ".Exitinfo.Bbs.tmpzzzzzz"};
  const std::vector<std::string> others = {
      ".EXITINFO.BBS.tmpAbC12",    // five characters
      ".EXITINFO.BBS.tmpAbC1234",  // seven
      ".EXITINFO.BBS.tmpAb-123",   // not from mkstemp
      "EXITINFO.BBS.tmpAbC123",    // no leading dot
      ".DORINFO1.DEF.tmpAbC123",   // another file's
      ".EXITINFO.BBS.TMPAbC123",   // not our letter case of the mark
      "EXITINFO.BBS",
  };
  for (const auto& name : ours) dir.Write(name, "x");
  for (const auto& name : others) dir.Write(name, "x");
  dir.MakeDir(".EXITINFO.BBS.tmpDIRDIR");  // not a regular file
  RemoveLeftoverTemporaries(dir.path() + "/");
  std::vector<std::string> expected = others;
  expected.push_back(".EXITINFO.BBS.tmpDIRDIR");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.Names(), expected);
}

// The session start takes the lock before it reads a drop file and, under it, clears the
// leftovers; the kit holds it until it goes away.
TEST(NodeLockTest, TheSessionStartHoldsTheLockForTheWholeRun) {
  TempDir dir;
  dir.Write("DORINFO1.DEF", "BBS\r\nSYSOP\r\n\r\nCOM1\r\n");
  dir.Write("EXITINFO.BBS", std::string(644, '\0'));
  dir.Write(".EXITINFO.BBS.tmpq1w2e3", "left by a killed door");
  {
    KitFixture first;
    first.kit.UseLine(&first.line);
    EXPECT_EQ(EndCodeOf([&] { first.kit.StartDoorSession(dir.path(), '1'); }), -1);
    EXPECT_FALSE(dir.Exists(".EXITINFO.BBS.tmpq1w2e3"));
    EXPECT_EQ(dir.Read("EXITINFO.BBS").size(), 476u);

    KitFixture second;
    second.kit.UseLine(&second.line);
    EXPECT_EQ(EndCodeOf([&] { second.kit.StartDoorSession(dir.path(), '1'); }), 5);
    EXPECT_FALSE(second.session().ExitInfoConverted);
    EXPECT_EQ(second.console.output, "") << "nothing read, nothing converted";
    EXPECT_EQ(EndCodeOf([&] { second.kit.DoorExitHandler(); }), -1);
    EXPECT_EQ(dir.Read("EXITINFO.BBS").size(), 476u) << "the second door touched nothing";

    EXPECT_EQ(EndCodeOf([&] { first.kit.DoorExitHandler(); }), -1);
    EXPECT_EQ(dir.Read("EXITINFO.BBS").size(), 644u);
  }
  KitFixture third;
  third.kit.UseLine(&third.line);
  EXPECT_EQ(EndCodeOf([&] { third.kit.StartDoorSession(dir.path(), '1'); }), -1);
}

}  // namespace
}  // namespace tarvelin::doorkit
