#include "platform/files/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "support/temp_dir.h"

namespace tarvelin::platform {
namespace {

TEST(AppendToFileTest, CreatesTheFileAndAppendsInOrder) {
  testing::TempDir dir;
  const std::string path = dir.Join("door.log");
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(AppendToFile(path, "one\n"));
  ::umask(mask);
  ASSERT_TRUE(AppendToFile(path, "two\n"));
  EXPECT_EQ(dir.Read("door.log"), "one\ntwo\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // Text already there stays, also when it does not end with a line end.
  dir.Write("old.log", "kept");
  ASSERT_TRUE(AppendToFile(dir.Join("old.log"), "\nnew\n"));
  EXPECT_EQ(dir.Read("old.log"), "kept\nnew\n");
}

TEST(AppendToFileTest, WhatCannotBeWrittenIsRefusedAtOnce) {
  testing::TempDir dir;
  dir.MakeDir("sub");
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(AppendToFile("", "x\n"));
  EXPECT_FALSE(AppendToFile(dir.Join("sub"), "x\n"));               // a directory
  EXPECT_FALSE(AppendToFile(dir.Join("missing/door.log"), "x\n"));  // no such directory
  EXPECT_FALSE(AppendToFile(fifo, "x\n"));                          // a FIFO nobody reads
  EXPECT_FALSE(AppendToFile("/dev/null", "x\n"));                   // a device

  // A FIFO with a reader is not written either: a reader that stops reading could hold us.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(AppendToFile(fifo, "x\n"));
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing arrived, the writer is gone again
  ::close(reader);
}

// A link at the last component is followed only when it is the door's own account's (or
// root's): a link another account put in a shared log directory is never written through.
TEST(AppendToFileTest, ALinkIsFollowedOnlyWhenItIsOurOwnOrRoots) {
  testing::TempDir dir;
  dir.MakeDir("logs");
  dir.Write("logs/real.log", "kept\n");
  dir.Write("victim", "secret\n");
  ASSERT_EQ(::symlink("logs/real.log", dir.Join("own.log").c_str()), 0);
  ASSERT_TRUE(AppendToFile(dir.Join("own.log"), "line\n"));
  EXPECT_EQ(dir.Read("logs/real.log"), "kept\nline\n");
  // Our own link to a file not there yet makes it where the link points.
  ASSERT_EQ(::symlink(dir.Join("logs/new.log").c_str(), dir.Join("dangling.log").c_str()), 0);
  ASSERT_TRUE(AppendToFile(dir.Join("dangling.log"), "first\n"));
  EXPECT_EQ(dir.Read("logs/new.log"), "first\n");

  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another account";
  constexpr uid_t kOther = 4321;
  ASSERT_EQ(::symlink(dir.Join("victim").c_str(), dir.Join("planted.log").c_str()), 0);
  ASSERT_EQ(::lchown(dir.Join("planted.log").c_str(), kOther, kOther), 0);
  EXPECT_FALSE(AppendToFile(dir.Join("planted.log"), "line\n"));
  // Nor through a chain in which another account's link stands, nor to a file not there yet.
  ASSERT_EQ(::symlink("planted.log", dir.Join("chain.log").c_str()), 0);
  EXPECT_FALSE(AppendToFile(dir.Join("chain.log"), "line\n"));
  ASSERT_EQ(::symlink(dir.Join("logs/made.log").c_str(), dir.Join("planted2.log").c_str()), 0);
  ASSERT_EQ(::lchown(dir.Join("planted2.log").c_str(), kOther, kOther), 0);
  EXPECT_FALSE(AppendToFile(dir.Join("planted2.log"), "line\n"));
  EXPECT_EQ(dir.Read("victim"), "secret\n");
  EXPECT_FALSE(dir.Exists("logs/made.log"));
  // The same link given to root is the system's own: followed.
  ASSERT_EQ(::lchown(dir.Join("planted.log").c_str(), 0, 0), 0);
  EXPECT_TRUE(AppendToFile(dir.Join("planted.log"), "line\n"));
  EXPECT_EQ(dir.Read("victim"), "secret\nline\n");
}

// Several processes appending to one file at once: every line arrives whole, none is lost.
TEST(AppendToFileTest, LinesOfConcurrentWritersNeverInterleave) {
  testing::TempDir dir;
  const std::string path = dir.Join("shared.log");
  constexpr int kWriters = 6, kLines = 1500;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Long lines of one letter per writer, so a torn or mixed line shows.
      const std::string line = "writer " + std::string(300, static_cast<char>('a' + w)) + "\n";
      for (int i = 0; i < kLines; ++i)
        if (!AppendToFile(path, line)) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(dir.Read("shared.log"));
  std::map<char, int> lines_of;
  std::string line;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 307u);
    const char letter = line.back();
    ASSERT_EQ(line, "writer " + std::string(300, letter));
    ++lines_of[letter];
  }
  ASSERT_EQ(lines_of.size(), static_cast<std::size_t>(kWriters));
  for (const auto& [letter, count] : lines_of) EXPECT_EQ(count, kLines) << letter;
}

}  // namespace
}  // namespace tarvelin::platform
