// What the session start reads, looked at without a session (LookAtSessionFiles, for
// `tarvelin --check`): it ends where the session start ends, with the same code and reason,
// because both read through the same functions; and the node character and an unlistable
// drop-file directory, as both see them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/kit.h"
#include "doorkit/session_start.h"
#include "support/end_code.h"
#include "support/kit_fixture.h"
#include "support/temp_dir.h"

namespace tarvelin::doorkit {
namespace {

using testing::EndOf;
using testing::KitFixture;
using testing::TempDir;

const std::string kDorInfo =
    "BBS\r\nSYSOP\r\n\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nDOE\r\nHere\r\n1\r\n50\r\n30\r\n";
const std::string kDoor32 = "2\r\n-1\r\n115200\r\nBBS\r\n0\r\nAnn\r\nann\r\n10\r\n30\r\n1\r\n1\r\n";

// How a run ended: "-1" when it went on, otherwise the code and the reason.
std::string EndText(const std::function<void()>& run) {
  const auto end = EndOf(run);
  return end ? std::to_string(end->code()) + " " + end->reason() : "-1";
}

TEST(SessionFilesTest, TheLookEndsWhereTheSessionStartEnds) {
  const struct {
    const char* what;
    char node;
    std::function<void(TempDir&)> make;
    int code;  // the session start's end, -1 for none
  } cases[] = {
      {"DORINFO1.DEF and a 476-byte EXITINFO.BBS", '1',
       [](TempDir& d) { d.Write("EXITINFO.BBS", std::string(476, '\0')); }, -1},
      {"a 644-byte EXITINFO.BBS", '1',
       [](TempDir& d) { d.Write("EXITINFO.BBS", std::string(644, '\0')); }, -1},
      {"no EXITINFO.BBS", '1', [](TempDir&) {}, -1},
      {"EXITINFO.BBS of 100 bytes", '1',
       [](TempDir& d) { d.Write("EXITINFO.BBS", std::string(100, '\0')); }, 100},
      {"an earlier caller's EXITINFO.BBS of 100 bytes: stale, not read", '1',
       [](TempDir& d) {
         d.Write("EXITINFO.BBS", std::string(100, '\0'));
         const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, d.Join("EXITINFO.BBS").c_str(), times, 0), 0);
       },
       -1},
      {"EXITINFO.BBS read-only (also for root)", '1',
       [](TempDir& d) { d.Write("EXITINFO.BBS", std::string(476, '\0'), 0444); }, 5},
      {"EXITINFO.BBS a FIFO", '1',
       [](TempDir& d) { ASSERT_EQ(::mkfifo(d.Join("EXITINFO.BBS").c_str(), 0644), 0); }, 2},
      {"DOOR32.SYS a link to /dev/zero", '1',
       [](TempDir& d) {
         ::unlink(d.Join("DORINFO1.DEF").c_str());
         ASSERT_EQ(::symlink("/dev/zero", d.Join("DOOR32.SYS").c_str()), 0);
       },
       2},
      {"node character ?: DORINFO1.DEF is another node's", '?', [](TempDir&) {}, 5},
      {"node character ? beside a DOOR32.SYS", '?',
       [](TempDir& d) { d.Write("DOOR32.SYS", kDoor32); }, -1},
      {"line 4 empty (CR)", '\r', [](TempDir&) {}, 5},
      {"node character *", '*', [](TempDir&) {}, 5},
      {"no drop file", '2', [](TempDir&) {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("DORINFO1.DEF", kDorInfo);
    c.make(dir);
    const std::string drop = dir.path() + "/";
    const std::string look = EndText([&] { LookAtSessionFiles(drop, c.node); });
    KitFixture f;
    f.kit.UseLine(&f.line);
    const std::string start = EndText([&] { f.kit.StartDoorSession(drop, c.node); });
    EXPECT_EQ(start.substr(0, start.find(' ')), std::to_string(c.code)) << start;
    EXPECT_EQ(look, start);
  }
}

// A drop-file directory that cannot be listed (here no descriptor is left for it) hides every
// drop file whose name differs in case: named as the failure it is, not as a busy node (5).
TEST(SessionFilesTest, ADirectoryThatCannotBeListedIsNamed) {
  TempDir dir;
  dir.Write("DORINFO1.DEF", kDorInfo);
  const std::string drop = dir.path() + "/";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KitFixture f;
    f.kit.UseLine(&f.line);
    // Descriptors up to the first free one stay; the node lock takes that one, and nothing more
    // can be opened.
    const int free_fd = ::dup(0);
    ::close(free_fd);
    const rlimit limit{static_cast<rlim_t>(free_fd + 1), static_cast<rlim_t>(free_fd + 1)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    const std::string start = EndText([&] { f.kit.StartDoorSession(drop, '1'); });
    const std::string want = "6 cannot list the drop-file directory " + drop +
                             ": Too many open files: no drop file can be looked for";
    ::_exit(start == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another end than exit 6 naming the failure";
}

TEST(SessionFilesTest, NodeCharactersThatNameAFile) {
  for (const char c : std::string("19AZaz#-_.~!")) EXPECT_TRUE(NodeCharacterNamesAFile(c)) << c;
  for (const char c : std::string("?*/\\ \r\x1a\x7f\x80\xff", 10))
    EXPECT_FALSE(NodeCharacterNamesAFile(c)) << static_cast<int>(static_cast<unsigned char>(c));
}

}  // namespace
}  // namespace tarvelin::doorkit
