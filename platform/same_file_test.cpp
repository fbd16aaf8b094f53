#include "platform/same_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tarvelin::platform {
namespace {

// Closes the descriptors it was given at the end of the test.
struct Fds {
  ~Fds() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int Add(int fd) {
    EXPECT_GE(fd, 0);
    fds.push_back(fd);
    return fd;
  }
  std::vector<int> fds;
};

TEST(SameFileTest, RegularFilesAndPipes) {
  testing::TempDir dir;
  dir.Write("a", "a");
  dir.Write("b", "b");
  Fds fds;
  const int a1 = fds.Add(open(dir.Join("a").c_str(), O_RDONLY));
  const int a2 = fds.Add(open(dir.Join("a").c_str(), O_RDWR));
  const int b = fds.Add(open(dir.Join("b").c_str(), O_RDONLY));
  EXPECT_TRUE(SameFile(a1, a1));
  EXPECT_TRUE(SameFile(a1, fds.Add(dup(a1))));
  EXPECT_TRUE(SameFile(a1, a2)) << "two opens of one file";
  EXPECT_FALSE(SameFile(a1, b));
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  fds.Add(pipe_fds[0]);
  fds.Add(pipe_fds[1]);
  EXPECT_TRUE(SameFile(pipe_fds[0], pipe_fds[1])) << "the two ends of one pipe";
  EXPECT_FALSE(SameFile(pipe_fds[0], a1));
  EXPECT_FALSE(SameFile(a1, 9999)) << "a descriptor that is not open";
}

TEST(SameFileTest, CharacterDevicesByTheirDeviceNumber) {
  Fds fds;
  const int master = fds.Add(posix_openpt(O_RDWR | O_NOCTTY));
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  const int slave1 = fds.Add(open(slave_name.c_str(), O_RDWR | O_NOCTTY));
  const int slave2 = fds.Add(open(slave_name.c_str(), O_RDONLY | O_NOCTTY));
  EXPECT_TRUE(SameFile(slave1, slave2));
  EXPECT_FALSE(SameFile(master, slave1));
  EXPECT_FALSE(
      SameFile(fds.Add(open("/dev/null", O_RDONLY)), fds.Add(open("/dev/zero", O_RDONLY))));

  // The same terminal under a second name: another inode, the same device.
  testing::TempDir dir;
  struct stat st {};
  ASSERT_EQ(fstat(slave1, &st), 0);
  if (mknod(dir.Join("tty").c_str(), S_IFCHR | 0600, st.st_rdev) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  const int other_name = open(dir.Join("tty").c_str(), O_RDWR | O_NOCTTY);
  if (other_name < 0) GTEST_SKIP() << "device nodes cannot be opened here (nodev)";
  fds.Add(other_name);
  EXPECT_TRUE(SameFile(slave1, other_name));
}

}  // namespace
}  // namespace tarvelin::platform
