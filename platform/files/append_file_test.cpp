#include "platform/files/append_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "support/small_fs.h"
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

  // Text already there stays; where it ends inside a line (a line cut short by an older
  // writer), the new line starts on a line of its own.
  dir.Write("old.log", "kept");
  ASSERT_TRUE(AppendToFile(dir.Join("old.log"), "new\n"));
  EXPECT_EQ(dir.Read("old.log"), "kept\nnew\n");
  ASSERT_TRUE(AppendToFile(dir.Join("old.log"), "next\n"));
  EXPECT_EQ(dir.Read("old.log"), "kept\nnew\nnext\n");
}

// A full disk: a line goes in whole or not at all, and once there is room again the next line
// starts on a line of its own. On a tmpfs of two pages, a filler takes one, so the log has 4096
// bytes: 40 lines of 100 fit, the 41st would end 96 bytes into the page that is not there.
TEST(AppendToFileTest, OnAFullDiskALineGoesInWholeOrNotAtAll) {
  const auto failure = testing::InSmallFileSystem(8192, [](const std::string& dir) {
    const std::string filler = dir + "/filler", log = dir + "/door.log";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string page(4096, 'f');
    const bool filled = fd >= 0 && ::write(fd, page.data(), page.size()) == 4096;
    if (fd >= 0) ::close(fd);
    if (!filled) return std::string("cannot write the filler");
    auto line = [](int i) {
      std::string text = "line " + std::to_string(100 + i) + " ";
      return text + std::string(99 - text.size(), '.') + "\n";
    };
    std::string want;
    int i = 0;
    while (AppendToFile(log, line(i))) want += line(i++);
    std::string wrong;
    if (i != 40) wrong += std::to_string(i) + " lines went in, not 40; ";
    auto content = [&] {
      std::string text;
      const int in = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
      char buf[8192];
      for (ssize_t n; in >= 0 && (n = ::read(in, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
      if (in >= 0) ::close(in);
      return text;
    };
    if (content() != want) wrong += "after the failed line: " + content().substr(3990) + "; ";
    if (AppendToFile(log, line(98))) wrong += "a line went into a full disk; ";
    ::unlink(filler.c_str());
    if (!AppendToFile(log, line(99))) wrong += "no line with room again; ";
    if (content() != want + line(99)) wrong += "with room again: " + content().substr(3990);
    return wrong;
  });
  if (!failure) GTEST_SKIP() << "no tmpfs of its own can be mounted here";
  EXPECT_EQ(*failure, "");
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
