// The command line on the compiler's newer inputs: nodediffs, several weeks of lists, internet
// nodes, and hostile input.
#include "tools/nlc/nlc_cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "nodelist/compile_note.h"
#include "support/nlc_test_util.h"
#include "tools/nlc/nodelist_text.h"

namespace tarvelin::nlc {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::CrLfLines;
using testing::kTestData;
using testing::kWeeks;
using testing::MakeNodediff;
using testing::MakeZip;
using testing::NlcRunTest;
using testing::ReadBack;
using testing::Slurp;
using testing::Spit;
using testing::Week;

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class NlcWeeksTest : public NlcRunTest {
 protected:
  // The records of one list compiled alone, as the reference for what a run should give.
  std::string CompiledAlone(const std::string& text, const std::vector<std::string>& options = {}) {
    fs::create_directory(Path("ref"));
    Spit(Path("ref/NL"), text);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-q", "-o", Path("ref/OUT"), Path("ref/NL")});
    EXPECT_EQ(Run(args), kExitOk) << err_;
    const std::string out = Slurp(Path("ref/OUT"));
    fs::remove_all(Path("ref"));
    return out;
  }
  void WriteDiff(const std::string& name, std::size_t from, std::size_t to) {
    Spit(Path(name), MakeNodediff(Week(from), Week(to)));
  }
};

TEST_F(NlcWeeksTest, ApplyDiffWritesTheNewListExactly) {
  Spit(Path("NODELIST.346"), Week(0));
  // Zipped as published, with a FILE_ID.DIZ beside it.
  Spit(Path("NODEDIFF.Z53"), MakeZip({{"FILE_ID.DIZ", "Testnet nodediff for day 353\r\n"},
                                      {"NODEDIFF.353", MakeNodediff(Week(0), Week(1))}}));
  fs::create_directory(Path("lists"));
  ASSERT_EQ(Run({"--apply-diff", Path("NODELIST.346"), Path("NODEDIFF.Z53"), "-o", Path("lists")}),
            kExitOk)
      << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Slurp(Path("lists/NODELIST.353")), Week(1));
  EXPECT_EQ(out_, Path("lists/NODELIST.353") + ": " + std::to_string(CrLfLines(Week(1)).size()) +
                      " lines, CRC ok (" + Path("NODEDIFF.Z53") + ":NODEDIFF.353 applied to " +
                      Path("NODELIST.346") + ")\n");

  // A file name as output, and the next week from the list just made.
  WriteDiff("NODEDIFF.360", 1, 2);
  ASSERT_EQ(Run({"-q", "--apply-diff", Path("lists/NODELIST.353"), Path("NODEDIFF.360"), "-o",
                 Path("lists/new.txt")}),
            kExitOk)
      << err_;
  EXPECT_EQ(Slurp(Path("lists/new.txt")), Week(2));
  EXPECT_EQ(out_, "");
}

TEST_F(NlcWeeksTest, ApplyDiffRefusesAndKeepsTheOldFile) {
  Spit(Path("NODELIST.346"), Week(0));
  Spit(Path("NEW"), "the list made last time\r\n");
  WriteDiff("WRONG.360", 1, 2);  // a diff for the week after
  std::string bad_crc = MakeNodediff(Week(0), Week(1));
  bad_crc[bad_crc.find("Weekly edition 2") + 15] = '7';
  Spit(Path("BADCRC.353"), bad_crc);
  const std::vector<std::string> old_lines = CrLfLines(Week(0));
  Spit(Path("SHORT.353"), old_lines[0] + "\r\nC" + std::to_string(old_lines.size() + 5) + "\r\n");

  const std::pair<std::string, std::string> cases[] = {
      {"WRONG.360", Path("WRONG.360") + " does not apply to " + Path("NODELIST.346") +
                        ": the nodediff is for \"" + CrLfLines(Week(1))[0] +
                        "\", the list begins \"" + CrLfLines(Week(0))[0] + "\"\n"},
      {"BADCRC.353",
       Path("BADCRC.353") + ": the result does not verify: its first line gives CRC "},
      {"SHORT.353", Path("SHORT.353") + ":2: C" + std::to_string(old_lines.size() + 5) +
                        " runs past the end of " + Path("NODELIST.346") + "\n"},
      {"NODELIST.346", Path("NODELIST.346") + ": no nodediff in it\n"},
  };
  for (const auto& [diff, error] : cases) {
    EXPECT_EQ(Run({"--apply-diff", Path("NODELIST.346"), Path(diff), "-o", Path("NEW")}),
              kExitFailed)
        << diff;
    EXPECT_EQ(err_.substr(0, error.size()), error) << diff;
    EXPECT_EQ(Slurp(Path("NEW")), "the list made last time\r\n") << diff;
  }
  EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"BADCRC.353", "NEW", "NODELIST.346",
                                                        "SHORT.353", "WRONG.360"}));
  EXPECT_EQ(Run({"--apply-diff", Path("NODELIST.346")}), kExitUsage);
  EXPECT_EQ(Run({"--apply-diff", Path("NODELIST.346"), Path("WRONG.360")}), kExitUsage);
  EXPECT_EQ(err_.substr(0, err_.find('\n')),
            "tarvelin-nlc: --apply-diff needs -o NEW, the file or directory to write the new "
            "list to");
}

// A list and the nodediffs after it, in any order: the newest list they make is compiled, the
// same records as that list compiled on its own.
TEST_F(NlcWeeksTest, NodediffsGivenAfterAListCompileTheNewestList) {
  Spit(Path("NODELIST.346"), Week(0));
  WriteDiff("NODEDIFF.353", 0, 1);
  WriteDiff("NODEDIFF.360", 1, 2);
  Spit(Path("NODEDIFF.Z02"), MakeZip({{"NODEDIFF.002", MakeNodediff(Week(2), Week(3))}}));
  const std::string expected = CompiledAlone(Week(3));
  ASSERT_EQ(Run({"-o", Path("OUT"), Path("NODEDIFF.Z02"), Path("NODEDIFF.360"),
                 Path("NODELIST.346"), Path("NODEDIFF.353")}),
            kExitOk)
      << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(Slurp(Path("OUT")), expected);
  EXPECT_EQ(out_.substr(0, out_.find('\n')),
            Path("NODELIST.346") + "+NODEDIFF.353+NODEDIFF.360+NODEDIFF.Z02:NODEDIFF.002: CRC ok");

  // A nodediff that fails to verify stops the run: nothing is written.
  std::string bad = MakeNodediff(Week(1), Week(2));
  bad[bad.find("Weekly edition 3") + 15] = '7';
  Spit(Path("NODEDIFF.360"), bad);
  Spit(Path("OUT"), "old");
  EXPECT_EQ(
      Run({"-o", Path("OUT"), Path("NODELIST.346"), Path("NODEDIFF.353"), Path("NODEDIFF.360")}),
      kExitFailed);
  EXPECT_EQ(err_.substr(0, err_.find(':', Path("").size())), Path("NODEDIFF.360")) << err_;
  EXPECT_NE(err_.find("the result does not verify"), std::string::npos) << err_;
  EXPECT_NE(err_.find("tarvelin-nlc: " + Path("OUT") + " not written\n"), std::string::npos);
  EXPECT_EQ(Slurp(Path("OUT")), "old");

  // A nodediff for no list given is reported, naming the list it is for by its whole first
  // line, and not used; with -q that is not worth a word.
  WriteDiff("NODEDIFF.360", 1, 2);
  ASSERT_EQ(Run({"-o", Path("OUT"), Path("NODELIST.346"), Path("NODEDIFF.360")}), kExitOk);
  EXPECT_EQ(err_, Path("NODEDIFF.360") +
                      ": applies to no list given (it is for \";A Testnet Nodelist for Friday, "
                      "December 19, 1997 -- Day number 353 : 12994\"); not used\n");
  EXPECT_EQ(Slurp(Path("OUT")), CompiledAlone(Week(0)));
  ASSERT_EQ(Run({"-q", "-o", Path("OUT"), Path("NODELIST.346"), Path("NODEDIFF.360")}), kExitOk);
  EXPECT_EQ(err_, "");
}

// A directory of several weeks, as a file area collects them: whole lists (one zipped, with a
// FILE_ID.DIZ), a nodediff, another network.
TEST_F(NlcWeeksTest, NewestOfSeveralWeeksAndTheDuplicateWarning) {
  Spit(Path("NODELIST.346"), Week(0));
  Spit(Path("NODELIST.Z53"),
       MakeZip({{"FILE_ID.DIZ", "Testnet weekly nodelist\r\n"}, {"NODELIST.353", Week(1)}}));
  Spit(Path("NODELIST.360"), Week(2));
  Spit(Path("NODELIST.002"), Week(3));
  Spit(Path("OTHERNET.123"), Slurp(kTestData + "NODELIST.123"));
  // Sorted by name, as a shell gives them: day 002 of 1998 comes first but is the newest.
  const std::vector<std::string> inputs = {Path("NODELIST.002"), Path("NODELIST.346"),
                                           Path("NODELIST.360"), Path("NODELIST.Z53"),
                                           Path("OTHERNET.123")};
  std::vector<std::string> args = {"-o", Path("OUT")};
  args.insert(args.end(), inputs.begin(), inputs.end());

  ASSERT_EQ(Run(args), kExitOk) << err_;
  EXPECT_EQ(err_, Path("NODELIST.Z53") + ":FILE_ID.DIZ: not a nodelist, skipped\n" +
                      "warning: " + Path("NODELIST.002") + ", " + Path("NODELIST.346") + ", " +
                      Path("NODELIST.360") + ", " + Path("NODELIST.Z53") +
                      ":NODELIST.353 are lists of the same network (NODELIST); all are compiled, "
                      "so their systems are listed more than once (--newest compiles only the "
                      "newest)\n");
  EXPECT_EQ(Slurp(Path("OUT")), CompiledAlone(Week(3)) + CompiledAlone(Week(0)) +
                                    CompiledAlone(Week(2)) + CompiledAlone(Week(1)) +
                                    CompiledAlone(Slurp(kTestData + "NODELIST.123")));

  args.insert(args.begin(), "--newest");
  ASSERT_EQ(Run(args), kExitOk) << err_;
  EXPECT_EQ(err_, Path("NODELIST.Z53") + ":FILE_ID.DIZ: not a nodelist, skipped\n" +
                      Path("NODELIST.346") + ": older than " + Path("NODELIST.002") +
                      ", not compiled\n" + Path("NODELIST.360") + ": older than " +
                      Path("NODELIST.002") + ", not compiled\n" + Path("NODELIST.Z53") +
                      ":NODELIST.353: older than " + Path("NODELIST.002") + ", not compiled\n");
  EXPECT_EQ(Slurp(Path("OUT")),
            CompiledAlone(Week(3)) + CompiledAlone(Slurp(kTestData + "NODELIST.123")));
  // Older lists left out and a FILE_ID.DIZ passed over are as they should be: -q says nothing.
  args.insert(args.begin(), "-q");
  ASSERT_EQ(Run(args), kExitOk) << err_;
  EXPECT_EQ(err_, "");
  EXPECT_EQ(out_, "");

  // The newest list made by a nodediff wins over older whole lists; the same list reached two
  // ways is compiled once.
  fs::remove(Path("NODELIST.002"));
  fs::remove(Path("NODELIST.360"));
  WriteDiff("NODEDIFF.360", 1, 2);
  WriteDiff("NODEDIFF.353", 0, 1);
  const std::string newest = CompiledAlone(Week(2));
  ASSERT_EQ(Run({"--newest", "-o", Path("OUT"), Path("NODELIST.346"), Path("NODELIST.Z53"),
                 Path("NODEDIFF.353"), Path("NODEDIFF.360")}),
            kExitOk)
      << err_;
  EXPECT_EQ(Slurp(Path("OUT")), newest);
  EXPECT_EQ(err_, Path("NODELIST.Z53") + ":FILE_ID.DIZ: not a nodelist, skipped\n" +
                      Path("NODELIST.346") + "+NODEDIFF.353+NODEDIFF.360 makes the same list as " +
                      Path("NODELIST.Z53") + ":NODELIST.353+NODEDIFF.360; compiled once\n");
}

// The newest list of a network older than five weeks means the lists stopped coming: one
// warning, also with -q; an older list among newer ones is no problem.
TEST_F(NlcWeeksTest, OldNewestListWarnedAboutOnce) {
  warn_old_ = true;
  Spit(Path("NODELIST.346"), Week(0));
  Spit(Path("NODELIST.353"), Week(1));
  Spit(Path("SEGMENT.950"), Slurp(kTestData + "SEGMENT.950"));  // no date: never old
  const std::vector<std::string> args = {"-q",
                                         "--newest",
                                         "-z",
                                         "9",
                                         "-o",
                                         Path("OUT"),
                                         Path("NODELIST.346"),
                                         Path("NODELIST.353"),
                                         Path("SEGMENT.950")};
  const std::int64_t day_353 = nodelist::OrdinalDayTime(1997, 353);
  now_ = day_353 + kOldListDays * 86400 + 3600;
  ASSERT_EQ(Run(args), kExitOk) << err_;
  EXPECT_EQ(err_, "");
  now_ = day_353 + (kOldListDays + 1) * 86400 + 3600;
  ASSERT_EQ(Run(args), kExitOk) << err_;
  EXPECT_EQ(err_, "warning: " + Path("NODELIST.353") +
                      ", the newest NODELIST list given, is of day 353 of 1997, 36 days ago: have "
                      "the lists stopped coming?\n");
  EXPECT_EQ(Slurp(Path("OUT")),
            CompiledAlone(Week(1)) + CompiledAlone(Slurp(kTestData + "SEGMENT.950"), {"-z", "9"}));
}

// Only a regular file (or a directory to write in) is ever replaced: a device, a FIFO or a link
// to one is refused and left as it was, for a compile and for --apply-diff.
TEST_F(NlcWeeksTest, OutputThatIsNoRegularFileIsRefused) {
  Spit(Path("NODELIST.346"), Week(0));
  WriteDiff("NODEDIFF.353", 0, 1);
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  fs::create_symlink(Path("FIFO"), Path("LINK"));
  fs::create_directory(Path("door"));
  ASSERT_EQ(mkfifo(Path("door/QNL_DAT.BBS").c_str(), 0600), 0);
  const std::pair<std::string, std::string> outputs[] = {
      {"/dev/null", "/dev/null is a character device"},
      {Path("FIFO"), Path("FIFO") + " is a FIFO"},
      {Path("LINK"), Path("LINK") + " is a FIFO"},
      {Path("door"), Path("door/QNL_DAT.BBS") + " is a FIFO"},
  };
  const std::string refusal =
      ": the output must be a regular file or a directory; nothing written\n";
  for (const auto& [output, what] : outputs) {
    EXPECT_EQ(Run({"-q", "-o", output, Path("NODELIST.346")}), kExitFailed) << output;
    EXPECT_EQ(err_, "tarvelin-nlc: " + what + refusal);
    if (output == Path("door")) continue;
    EXPECT_EQ(Run({"-q", "--apply-diff", Path("NODELIST.346"), Path("NODEDIFF.353"), "-o", output}),
              kExitFailed)
        << output;
    EXPECT_EQ(err_, "tarvelin-nlc: " + what + refusal);
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat(Path("LINK").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(DirEntries(dir_),
            (std::vector<std::string>{"FIFO", "LINK", "NODEDIFF.353", "NODELIST.346", "door"}));
  EXPECT_EQ(DirEntries(Path("door")), std::vector<std::string>{"QNL_DAT.BBS"});
}

// The temporary file is never left behind: past a file size limit the write fails (SIGXFSZ is
// ignored) and is reported like a full disk; a terminating signal removes it; and a run after
// a compiler killed outright removes what that one left, but never a live writer's.
class NlcTemporaryTest : public NlcRunTest {
 protected:
  // Starts the compiler with stderr on fd, under a file size limit when limit > 0.
  pid_t Start(const std::vector<std::string>& args, int err_fd, rlim_t limit = 0) {
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(err_fd, 2);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (limit > 0) {
        const struct rlimit r = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
      }
      std::vector<char*> argv = {const_cast<char*>(TARVELIN_NLC_PATH)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    for (const auto& name : DirEntries(dir_))
      if (name.find(".tmp") != std::string::npos) found.push_back(name);
    return found;
  }
};

TEST_F(NlcTemporaryTest, PastTheFileSizeLimitTheRunFailsAndCleansUp) {
  std::string list = "Zone,1,Z,C,S,P,300\r\n";
  for (int i = 1; i <= 20; ++i) list += "," + std::to_string(i) + ",N,C,S,P,300\r\n";
  Spit(Path("NL"), list);
  Spit(Path("OUT"), "old");
  const int err_fd = open(Path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // 21 records, 2625 bytes, past a limit of 1000.
  const pid_t pid = Start({"-q", "-o", Path("OUT"), Path("NL")}, err_fd, 1000);
  close(err_fd);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
  EXPECT_TRUE(std::regex_match(Slurp(Path("stderr")),
                               std::regex("tarvelin-nlc: .*/OUT: cannot write .*/\\.OUT\\.tmp"
                                          "[A-Za-z0-9]{6}: File too large\n")))
      << Slurp(Path("stderr"));
  EXPECT_EQ(Slurp(Path("OUT")), "old");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

TEST_F(NlcTemporaryTest, ASignalRemovesTheTemporary) {
  // A list whose first line is no nodelist line: its message goes to a standard error that
  // is a full pipe, so the compiler waits there, its temporary file made, for the signal.
  Spit(Path("NL"), "Zone,1,Z,C,S,P,300\r\nbad line\r\n,1,N,C,S,P,300\r\n");
  Spit(Path("OUT"), "old");
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    const pid_t pid = Start({"-o", Path("OUT"), Path("NL")}, fds[1]);
    close(fds[1]);
    // Not a race: with the pipe full the compiler cannot end until it is signalled.
    while (Temporaries().empty()) usleep(1000);
    ASSERT_EQ(kill(pid, signal_number), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << signal_number;
    EXPECT_EQ(Slurp(Path("OUT")), "old");
  }
}

TEST_F(NlcTemporaryTest, TheNextRunRemovesWhatAKilledOneLeft) {
  fs::create_directory(Path("door"));
  const std::string door = Path("door/");
  for (const char* name : {".QNL_DAT.BBS.tmpAbC123", ".qnl_dat.bbs.tmp000000",
                           ".QNL_DAT.SRC.tmpZZZZZZ", ".QNL_DAT.BBS.tmpLive01",
                           ".QNL_DAT.BBS.tmpTooLong1", "QNL_DAT.BBS.tmpAbC123", ".OTHER.tmpAbC123"})
    Spit(door + name, "left");
  // A writer still at work holds its temporary locked.
  const int live = open((door + ".QNL_DAT.BBS.tmpLive01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  ASSERT_EQ(Run({"-q", "-o", door, kTestData + "NODELIST.123"}), kExitOk) << err_;
  close(live);
  EXPECT_EQ(DirEntries(Path("door")),
            (std::vector<std::string>{".OTHER.tmpAbC123", ".QNL_DAT.BBS.tmpLive01",
                                      ".QNL_DAT.BBS.tmpTooLong1", "QNL_DAT.BBS",
                                      "QNL_DAT.BBS.tmpAbC123", "QNL_DAT.SRC"}));
}

TEST_F(NlcRunTest, InternetAddressesForUnpublishedPhones) {
  Spit(Path("NL"),
       "Zone,9,Zone_Office,Somewhere,Zed,000-000-000-000,33600,CM,INA:zone.example.org,IBN\r\n"
       ",1,Binkp_Own,C,S,-Unpublished-,33600,CM,IBN:binkp.fidonet.org:24555\r\n"
       ",2,Telnet_Only,C,S,000-000-000-000,33600,ITN:bbs.fidonet.org\r\n"
       ",3,Both,C,S,-Unpublished-,33600,ITN:2323,IBN,INA:both.example.org\r\n"
       ",4,Ifcico,C,S,-Unpublished-,33600,IFC:ifc.example.org:60180\r\n"
       ",5,Has_A_Phone,C,S,1-555-0100,33600,IBN:phone.example.org\r\n"
       ",6,No_Address,C,S,-Unpublished-,33600,IBN,ITN\r\n"
       ",7,Long,C,S,-Unpublished-,33600,INA:" +
           std::string(60, 'h') + ".example.org\r\n");
  const std::vector<std::string> phones = {"ZONE.EXAMPLE.ORG",      "BINKP.FIDONET.ORG:24555",
                                           "BBS.FIDONET.ORG",       "BOTH.EXAMPLE.ORG",
                                           "IFC.EXAMPLE.ORG:60180", "1-555-0100",
                                           "-Unpublished-",         std::string(51, 'H')};
  ASSERT_EQ(Run({"--internet", "-o", Path("OUT"), Path("NL")}), kExitOk) << err_;
  std::vector<std::string> got;
  for (const auto& r : ReadBack(Path("OUT"))) {
    const std::size_t phone_at = r.find('|', r.find('|', r.find('|') + 1) + 1) + 1;
    got.push_back(r.substr(phone_at, r.find('|', phone_at) - phone_at));
  }
  EXPECT_EQ(got, phones);
  EXPECT_NE(out_.find("\n6 phones set from internet flags\n"), std::string::npos) << out_;
  // Without the option the phones stay as listed.
  ASSERT_EQ(Run({"-q", "-o", Path("OUT"), Path("NL")}), kExitOk);
  EXPECT_EQ(ReadBack(Path("OUT"))[1], "0 9:9/1|Binkp Own|C|-Unpublished-|33600|0");
}

TEST_F(NlcRunTest, SummarySaysCrcAndWhyEntriesAreMissing) {
  Spit(Path("POINTS"),
       ";A Point list\r\nZone,2,Z,C,S,P,300\r\nHost,240,H,C,S,P,300\r\n,1,N,C,S,P,300\r\n"
       "Boss,2:240/1\r\n,1,P1,C,S,P,300\r\n,2,P2,C,S,P,300\r\n,3,P3,C,S,P,300\r\n"
       "Point,4,P4,C,S,P,300\r\nHost,241,H2,C,S,P,300\r\nPoint,5,P5,C,S,P,300\r\n");
  std::string bad_crc = Slurp(kTestData + "NODELIST.123");
  bad_crc[bad_crc.find("Hidden_Den")] = 'h';
  // A first line of its own: the same first line would be the same list, compiled once.
  bad_crc.replace(bad_crc.find("May 3"), 5, "May 4");
  Spit(Path("BADCRC"), bad_crc);
  ASSERT_EQ(Run({"-o", Path("OUT"), kTestData + "NODELIST.123", Path("POINTS"), Path("BADCRC")}),
            kExitOk);
  EXPECT_EQ(out_,
            kTestData + "NODELIST.123: CRC ok\n" + Path("POINTS") + ": no CRC on its first line\n" +
                Path("BADCRC") +
                ": CRC mismatch\nZone 2: 4 systems\nZone 9: 22 systems\n26 systems written "
                "to " +
                Path("OUT") +
                " (0 lines skipped; not listed: 4 Point lines, 3 systems under Boss lines)\n");
}

// Beside the nodelist, the note of what it was compiled from: each list with its date, the CRC
// its first line states, what the check found and the systems it gave, and when it ran.
TEST_F(NlcWeeksTest, CompileNoteBesideTheNodelist) {
  Spit(Path("NODELIST.346"), Week(0));
  WriteDiff("NODEDIFF.353", 0, 1);
  const std::string segment = Slurp(kTestData + "SEGMENT.950");
  fs::create_directory(Path("door"));
  const std::int64_t before = std::time(nullptr);
  ASSERT_EQ(Run({"-q", "-z", "9", "-o", Path("door/"), Path("NODELIST.346"), Path("NODEDIFF.353"),
                 kTestData + "SEGMENT.950", kTestData + "NODELIST.123"}),
            kExitOk)
      << err_;
  const std::int64_t after = std::time(nullptr);
  EXPECT_EQ(DirEntries(Path("door")), (std::vector<std::string>{"QNL_DAT.BBS", "QNL_DAT.SRC"}));
  const std::string note = Slurp(Path("door/QNL_DAT.SRC"));
  const std::string lists = note.substr(note.find("\nlist ") + 1);
  EXPECT_EQ(lists,
            "list 1997-353 " + std::to_string(StatedCrc(CrLfLines(Week(1))[0])) + " ok " +
                std::to_string(CompiledAlone(Week(1)).size() / 125) + " " + Path("NODELIST.346") +
                "+NODEDIFF.353\n" + "list - - none " +
                std::to_string(CompiledAlone(segment, {"-z", "9"}).size() / 125) + " " + kTestData +
                "SEGMENT.950\n" + "list 1996-123 57520 ok " +
                std::to_string(CompiledAlone(Slurp(kTestData + "NODELIST.123")).size() / 125) +
                " " + kTestData + "NODELIST.123\n");
  std::string error;
  const auto read = nodelist::ReadCompileNote(Path("door/QNL_DAT.BBS"), &error);
  ASSERT_TRUE(read) << error;
  EXPECT_GE(read->compiled, before);
  EXPECT_LE(read->compiled, after);
  ASSERT_EQ(read->lists.size(), 3u);
  EXPECT_EQ(read->lists[2].name, kTestData + "NODELIST.123");

  // A run that writes nothing leaves the note of the nodelist that is there.
  Spit(Path("EMPTY"), ";A nothing\r\n");
  EXPECT_EQ(Run({"-q", "-o", Path("door/"), Path("EMPTY")}), kExitFailed);
  EXPECT_EQ(Slurp(Path("door/QNL_DAT.SRC")), note);
}

TEST_F(NlcRunTest, BaudRatesUpTo65535KeptExactly) {
  Spit(Path("NL"),
       "Zone,1,Z,C,S,P,300\r\n,1,A,C,S,P,33600\r\n,2,B,C,S,P,65535\r\n,3,C,C,S,P,65536\r\n"
       ",4,D,C,S,P,115200\r\n,5,E,C,S,P,32767\r\n,6,F,C,S,P,32768\r\n");
  ASSERT_EQ(Run({"-q", "-o", Path("OUT"), Path("NL")}), kExitOk);
  std::vector<std::string> bauds;
  for (const auto& r : ReadBack(Path("OUT"))) {
    const std::string rest = r.substr(0, r.rfind('|'));
    bauds.push_back(rest.substr(rest.rfind('|') + 1));
  }
  EXPECT_EQ(bauds, (std::vector<std::string>{"300", "33600", "65535", "65535", "65535", "32767",
                                             "32768"}));
}

// Nodelist text and archive member names reach messages cut and with every control character
// escaped; control characters in the stored fields are replaced, CP437 text is kept.
TEST_F(NlcRunTest, HostileTextInMessagesAndRecords) {
  Spit(Path("NL"),
       "Zone,9,Z,C,S,P,300\r\n"
       "\x1b]0;owned\x07\x1b[2J,1,N,C,S,P,300\r\n" +
           std::string(3000, 'K') + ",3,N,C,S,P,300\r\n" + std::string(50000, 'x') + "\r\n" +
           ",4,Bell\x07Name,Esc\x1b[6nCity,S\x01,Ph\x7fone\x00,300\r\n"s +
           ",5,V\x84xj\x94 BBS,K\xf6ln,S,P,300\r\n" + ",6,Tab\tName,C,S,P,300\r\n");
  ASSERT_EQ(Run({"-o", Path("OUT"), Path("NL")}), kExitOk);
  EXPECT_EQ(err_, Path("NL") + ":2: unknown keyword \"\\x1b]0;owned\\x07\\x1b[2J\"\n" + Path("NL") +
                      ":3: unknown keyword \"" + std::string(60, 'K') + "...\"\n" + Path("NL") +
                      ":4: line longer than 4096 characters\n" + Path("NL") +
                      ":5: control characters in the entry replaced by \"?\"\n" + Path("NL") +
                      ":7: control characters in the entry replaced by \"?\"\n");
  EXPECT_EQ(ReadBack(Path("OUT")),
            (std::vector<std::string>{
                "1 9:9/0|Z|C|P|300|0", "0 9:9/4|Bell?Name|Esc?[6nCity|Ph?one?|300|0",
                "0 9:9/5|V\x84xj\x94 BBS|K\xf6ln|P|300|0", "0 9:9/6|Tab?Name|C|P|300|0"}));

  // An archive member named with terminal commands.
  Spit(Path("NL.ZIP"), MakeZip({{"\x1b[2J\x1b]0;x\x07.TXT", "Zone,1\r\n"}}));
  EXPECT_EQ(Run({"-o", Path("OUT"), Path("NL.ZIP")}), kExitFailed);
  EXPECT_EQ(
      err_.substr(0, err_.find('\n')),
      Path("NL.ZIP") + ":\\x1b[2J\\x1b]0;x\\x07.TXT:1: 2 fields; a system line has at least 7");
  EXPECT_EQ(err_.find('\x1b'), std::string::npos);
}

// A 3 MB archive can unpack to gigabytes: past the bound on one text (256 MiB unless told) the
// run is refused, whole, and the old output is kept.
TEST_F(NlcRunTest, TextsLargerThanTheBoundAreRefused) {
  const std::string old_output(125, '\x01');  // one record of an earlier compile
  Spit(Path("OUT"), old_output);
  // A member of one Zone line and NULs, unpacking to 2 MiB; the bound set to 1 MiB.
  Spit(Path("BOMB.ZIP"),
       MakeZip({{"BOMB.001", "Zone,1,Z,C,S,P,300\r\n" + std::string(2 << 20, '\0')}}));
  EXPECT_EQ(
      Run({"--max-size", "1", "-o", Path("OUT"), kTestData + "NODELIST.123", Path("BOMB.ZIP")}),
      kExitFailed);
  EXPECT_EQ(err_, Path("BOMB.ZIP") +
                      ":BOMB.001: larger than 1 MiB, the bound for one text (see "
                      "--max-size)\ntarvelin-nlc: " +
                      Path("OUT") + " not written\n");
  EXPECT_EQ(Slurp(Path("OUT")), old_output);
  EXPECT_EQ(Run({"--max-size", "3", "-q", "-o", Path("OUT"), Path("BOMB.ZIP")}), kExitOk);

  // The default bound, on a plain file of 257 MiB (sparse: NULs that take no disk).
  const int fd = ::open(Path("BIG.LST").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string zone = "Zone,1,Z,C,S,P,300\r\n";
  ASSERT_EQ(::write(fd, zone.data(), zone.size()), static_cast<ssize_t>(zone.size()));
  ASSERT_EQ(::ftruncate(fd, 257 << 20), 0);
  ::close(fd);
  EXPECT_EQ(Run({"-o", Path("OUT"), Path("BIG.LST")}), kExitFailed);
  EXPECT_EQ(err_, Path("BIG.LST") +
                      ": larger than 256 MiB, the bound for one text (see --max-size)\n"
                      "tarvelin-nlc: " +
                      Path("OUT") + " not written\n");
  EXPECT_EQ(ReadBack(Path("OUT")).size(), 1u);
}

// The weekly refresh under contrib/: the service's command line and the cron job's, run as
// systemd and cron would run them, on a nodelist directory as a file area fills it.
class ScheduleTest : public NlcWeeksTest {
 protected:
  void SetUp() override {
    NlcWeeksTest::SetUp();
    fs::create_directories(Path("nodelist"));
    fs::create_directories(Path("door"));
    Spit(Path("nodelist/NODELIST.346"), Week(0));
    Spit(Path("nodelist/NODEDIFF.Z53"),
         MakeZip({{"FILE_ID.DIZ", "Testnet nodediff\r\n"},
                  {"NODEDIFF.353", MakeNodediff(Week(0), Week(1))}}));
    Spit(Path("nodelist/nodediff.360"), MakeNodediff(Week(1), Week(2)));
    Spit(Path("nodelist/FILES.BBS"), "NODEDIFF.Z53  Testnet nodediff\r\n");
  }

  static std::vector<std::string> ContribLines(const std::string& name) {
    std::ifstream in(std::string(TARVELIN_SOURCE_DIR) + "/contrib/" + name);
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Runs argv with the three paths of the recipe in its environment; the exit status.
  int RunWithPaths(const std::vector<std::string>& argv) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "NLC=" TARVELIN_NLC_PATH,
                                    "NODELIST_DIR=" + Path("nodelist"), "DOOR_DIR=" + Path("door")};
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Path("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, Path("stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(r, 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    out_ = Slurp(Path("stdout"));
    err_ = Slurp(Path("stderr"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// ExecStart split into words as systemd splits it: blanks between words, quotes around them,
// "$$" for a literal "$". The recipe uses nothing else (no "\" escapes, no "$" that systemd
// would expand itself).
std::vector<std::string> SystemdWords(std::string_view line) {
  EXPECT_EQ(line.find('\\'), std::string_view::npos) << line;
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    std::string word;
    const char quote = line[i] == '\'' || line[i] == '"' ? line[i++] : 0;
    while (i < line.size() && (quote ? line[i] != quote : line[i] != ' ')) {
      if (line[i] == '$') {
        EXPECT_EQ(line.substr(i, 2), "$$") << "systemd would expand this: " << line.substr(i);
        ++i;
      }
      word += line[i++];
    }
    if (quote) {
      EXPECT_LT(i, line.size()) << "unclosed quote";
      ++i;
    }
    words.push_back(word);
  }
  return words;
}

TEST_F(ScheduleTest, ServiceCommandLineCompilesTheNewestList) {
  std::string exec_start;
  for (const auto& line : ContribLines("tarvelin-nodelist.service"))
    if (line.rfind("ExecStart=", 0) == 0) exec_start = line.substr(10);
  const std::vector<std::string> argv = SystemdWords(exec_start);
  ASSERT_EQ(argv.size(), 3u) << exec_start;
  EXPECT_EQ(argv[0], "/bin/sh");

  // Built before the run: CompiledAlone runs the compiler in-process too.
  const std::string week_360 = CompiledAlone(Week(2), {"--internet"});
  const std::string week_002 = CompiledAlone(Week(3), {"--internet"});
  ASSERT_EQ(RunWithPaths(argv), 0) << err_;
  EXPECT_EQ(Slurp(Path("door/QNL_DAT.BBS")), week_360);
  // The fixtures' lists are of 1997: the sysop is told that no new lists have come since.
  EXPECT_TRUE(std::regex_match(
      err_, std::regex("NODEDIFF\\.Z53:FILE_ID\\.DIZ: not a nodelist, skipped\n"
                       "warning: NODELIST\\.346\\+NODEDIFF\\.Z53:NODEDIFF\\.353\\+nodediff\\.360, "
                       "the newest NODELIST list given, is of day 360 of 1997, [0-9]+ days ago: "
                       "have the lists stopped coming\\?\n")))
      << err_;
  EXPECT_EQ(out_.substr(0, out_.find('\n')),
            "NODELIST.346+NODEDIFF.Z53:NODEDIFF.353+nodediff.360: CRC ok");

  // Next week a whole list arrives: it is the newest.
  Spit(Path("nodelist/NODELIST.002"), Week(3));
  ASSERT_EQ(RunWithPaths(argv), 0) << err_;
  EXPECT_EQ(Slurp(Path("door/QNL_DAT.BBS")), week_002);

  // The week after comes as a nodediff; then the same nodediff broken: the unit fails and the
  // door keeps its list.
  std::string week_009 = Week(3);
  week_009.replace(week_009.find("Weekly edition 4"), 16, "Weekly edition 5");
  const std::size_t body = week_009.find("\r\n") + 2;
  NodelistCrc crc;
  crc.AddBytes(std::string_view(week_009).substr(body, week_009.size() - body - 1));
  char header[100];
  std::snprintf(header, sizeof header,
                ";A Testnet Nodelist for Friday, January 9, 1998 -- Day number 009 : %05u",
                crc.value());
  week_009.replace(0, body - 2, header);
  const std::string compiled_009 = CompiledAlone(week_009, {"--internet"});
  Spit(Path("nodelist/NODEDIFF.009"), MakeNodediff(Week(3), week_009));
  ASSERT_EQ(RunWithPaths(argv), 0) << err_;
  EXPECT_EQ(Slurp(Path("door/QNL_DAT.BBS")), compiled_009);
  std::string bad = MakeNodediff(Week(3), week_009);
  bad[bad.find("Weekly edition 5") + 15] = '7';
  Spit(Path("nodelist/NODEDIFF.009"), bad);
  EXPECT_EQ(RunWithPaths(argv), kExitFailed);
  EXPECT_EQ(Slurp(Path("door/QNL_DAT.BBS")), compiled_009);
  EXPECT_NE(err_.find("NODEDIFF.009: the result does not verify"), std::string::npos) << err_;
}

TEST_F(ScheduleTest, CronJobRunsTheSameRefresh) {
  std::vector<std::string> variables, jobs;
  for (const auto& line : ContribLines("cron.d/tarvelin-nodelist")) {
    if (line.empty() || line[0] == '#') continue;
    (std::regex_match(line, std::regex("[A-Z_]+=.*")) ? variables : jobs).push_back(line);
  }
  EXPECT_EQ(variables, (std::vector<std::string>{"NLC=/usr/bin/tarvelin-nlc",
                                                 "NODELIST_DIR=/srv/tarvelin/incoming",
                                                 "DOOR_DIR=/srv/tarvelin/nodelist"}));
  ASSERT_EQ(jobs.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(jobs[0], m, std::regex("30 4 \\* \\* 6 +tarvelin +(.*)")))
      << jobs[0];

  const std::string week_360 = CompiledAlone(Week(2), {"--internet"});
  ASSERT_EQ(RunWithPaths({"/bin/sh", "-c", m[1].str()}), 0) << err_;
  EXPECT_EQ(Slurp(Path("door/QNL_DAT.BBS")), week_360);
  EXPECT_EQ(out_, "");
}

TEST_F(ScheduleTest, UnitsPassSystemdsCheck) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  // Copies of the units in the test's directory, named without a shell: the checkout's path may
  // hold blanks.
  std::vector<std::string> argv = {"/usr/bin/systemd-analyze", "verify", "--man=no"};
  for (const char* unit : {"tarvelin-nodelist.service", "tarvelin-nodelist.timer"}) {
    std::filesystem::copy_file(std::string(TARVELIN_SOURCE_DIR) + "/contrib/" + unit, Path(unit));
    argv.push_back(Path(unit));
  }
  EXPECT_EQ(RunWithPaths(argv), 0) << out_ << err_;
}

TEST_F(NlcRunTest, VersionIsTheProjectsVersion) {
  ASSERT_EQ(Run({"--version"}), kExitOk);
  // Under its own name, with the git commit of the checkout it was built from, when there is
  // one.
  EXPECT_TRUE(std::regex_match(
      out_,
      std::regex("tarvelin-nlc [0-9]+\\.[0-9]+\\.[0-9]+( \\(git [0-9a-f]+(-modified)?\\))?\n")))
      << out_;
  EXPECT_EQ(err_, "");
}

}  // namespace
}  // namespace tarvelin::nlc
