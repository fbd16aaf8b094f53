// What the compiler writes, and where it refuses to: links that another account put in an
// output's place, an output that is one of its inputs, the mode of every file it writes, and
// what a run ends with that left out the newest list of a network.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>

#include "nodelist/compile_note.h"
#include "support/nlc_test_util.h"
#include "tools/nlc/nlc_cli.h"

namespace tarvelin::nlc {
namespace {

namespace fs = std::filesystem;
using testing::kTestData;
using testing::MakeNodediff;
using testing::MakeZip;
using testing::NlcRunTest;
using testing::ReadBack;
using testing::Slurp;
using testing::Spit;
using testing::Week;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class NlcOutputsTest : public NlcRunTest {
 protected:
  void SetUp() override {
    NlcRunTest::SetUp();
    Spit(Path("NODELIST.346"), Week(0));
    Spit(Path("NODEDIFF.353"), MakeNodediff(Week(0), Week(1)));
  }
};

// Root compiling into a directory that another account can write (a sticky one here): a link
// that account planted at QNL_DAT.BBS, QNL_DAT.SRC or the --apply-diff output is not followed,
// the run is refused with the link named, and the files the links point to are left whole.
TEST_F(NlcOutputsTest, LinksOfAnotherAccountAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another account";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no account nobody";
  const std::string owner =
      "another account (nobody, uid " + std::to_string(nobody->pw_uid) + "): not followed";
  fs::create_directory(Path("door"));
  ASSERT_EQ(::chmod(Path("door").c_str(), 01777), 0);
  Spit(Path("secret"), "root only\n");
  ASSERT_EQ(::chmod(Path("secret").c_str(), 0600), 0);
  const std::string refusal =
      " (only a link of the account the compiler runs as or of root is); nothing written\n";
  const struct {
    std::string link;
    std::vector<std::string> args;
  } cases[] = {
      {"door/QNL_DAT.BBS", {"-q", "-o", Path("door"), Path("NODELIST.346")}},
      {"door/QNL_DAT.SRC", {"-q", "-o", Path("door"), Path("NODELIST.346")}},
      {"door/NODELIST.353",
       {"-q", "--apply-diff", Path("NODELIST.346"), Path("NODEDIFF.353"), "-o", Path("door")}},
  };
  for (const auto& c : cases) {
    const std::string link = Path(c.link);
    ASSERT_EQ(::symlink(Path("secret").c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(Run(c.args), kExitFailed) << c.link;
    EXPECT_EQ(err_, "tarvelin-nlc: " + link + " is a symbolic link of " + owner + refusal);
    EXPECT_EQ(Slurp(Path("secret")), "root only\n") << c.link;
    EXPECT_EQ(ModeOf(Path("secret")), 0600u);
    // Nothing else was written either.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Path("door")))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{fs::path(c.link).filename().string()});
    fs::remove(link);
  }
  // The same link of root's own is followed: the file it points to is replaced.
  ASSERT_EQ(::symlink(Path("secret").c_str(), Path("door/QNL_DAT.BBS").c_str()), 0);
  ASSERT_EQ(Run({"-q", "-o", Path("door"), Path("NODELIST.346")}), kExitOk) << err_;
  EXPECT_FALSE(ReadBack(Path("secret")).empty());
  EXPECT_EQ(fs::file_size(Path("secret")) % 125, 0u);
}

// An output that is one of the inputs, or a text list, would lose it: refused, and nothing is
// written. Each case is a sysop's slip.
TEST_F(NlcOutputsTest, AnOutputLandingOnAnInputIsRefused) {
  Spit(Path("NODELIST.353"), Week(1));
  fs::create_directory(Path("out"));
  fs::create_symlink(Path("NODELIST.346"), Path("out/QNL_DAT.BBS"));
  Spit(Path("LIST.SRC"), Week(0));
  Spit(Path("cost.txt"), "000-555- 7\n");
  fs::create_hard_link(Path("cost.txt"), Path("COST.BBS"));
  const std::string nothing = "; nothing written\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // --newest -o NODELIST.*: the output directory forgotten, the first list taken for it.
      {{"--newest", "-o", Path("NODELIST.346"), Path("NODELIST.353")},
       Path("NODELIST.346") +
           " is a text nodelist, not a compiled nodelist: the output would replace it (is -o "
           "missing its directory?)"},
      // The output a link to the list compiled.
      {{"-o", Path("out"), Path("NODELIST.346")},
       Path("out/QNL_DAT.BBS") + " is the input " + Path("NODELIST.346") +
           ": the output would replace it"},
      // The output named as a note: the note would be written over the records.
      {{"-o", Path("OUT.SRC"), Path("NODELIST.346")},
       Path("OUT.SRC") +
           " would be both the nodelist and the note of the lists compiled: give the output a "
           "name that does not end in .SRC"},
      // The note beside LIST.BBS is the input LIST.SRC.
      {{"-o", Path("LIST.BBS"), Path("LIST.SRC")},
       Path("LIST.SRC") + ", the note of the lists compiled beside " + Path("LIST.BBS") +
           ", is the input " + Path("LIST.SRC") + ": the note would replace it"},
      // A hard link of the cost table: the same file by device and inode, under another name.
      {{"-c", Path("cost.txt"), "-o", Path("COST.BBS"), Path("NODELIST.346")},
       Path("COST.BBS") + " is the input " + Path("cost.txt") + ": the output would replace it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), kExitFailed) << c.message;
    EXPECT_EQ(err_, "tarvelin-nlc: " + c.message + nothing);
  }
  EXPECT_EQ(Slurp(Path("NODELIST.346")), Week(0));
  EXPECT_EQ(Slurp(Path("LIST.SRC")), Week(0));
  EXPECT_EQ(Slurp(Path("cost.txt")), "000-555- 7\n");
  EXPECT_FALSE(fs::exists(Path("OUT.SRC")));
  EXPECT_FALSE(fs::exists(Path("LIST.BBS")));
  EXPECT_FALSE(fs::exists(Path("NODELIST.SRC")));
  EXPECT_FALSE(fs::exists(Path("out/QNL_DAT.SRC")));

  // --apply-diff onto its old list.
  EXPECT_EQ(Run({"--apply-diff", Path("NODELIST.346"), Path("NODEDIFF.353"), "-o",
                 Path("out/QNL_DAT.BBS")}),
            kExitFailed);
  EXPECT_EQ(err_, "tarvelin-nlc: " + Path("out/QNL_DAT.BBS") + " is the input " +
                      Path("NODELIST.346") + ": the new list would replace it" + nothing);
  EXPECT_EQ(Slurp(Path("NODELIST.346")), Week(0));
}

// -o with a final "/" names a directory: one that is not there is an error, never a file of
// that name holding the records.
TEST_F(NlcOutputsTest, AnOutputDirectoryThatIsNotThereIsNoFile) {
  EXPECT_EQ(Run({"-o", Path("nodelist/"), Path("NODELIST.346")}), kExitFailed);
  EXPECT_EQ(err_, "tarvelin-nlc: " + Path("nodelist/QNL_DAT.BBS") +
                      ": cannot create a temporary file in " + Path("nodelist") +
                      ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(Path("nodelist")));
  EXPECT_FALSE(fs::exists(Path("nodelist.src")));
}

// A compiled nodelist is public data: every file the compiler writes is rw-r--r--, whatever
// the umask and the old file's mode, and an old file keeps its owner.
TEST_F(NlcOutputsTest, EveryFileWrittenIsReadableByAll) {
  const mode_t old_mask = ::umask(077);
  fs::create_directory(Path("door"));
  EXPECT_EQ(Run({"-q", "-o", Path("door"), Path("NODELIST.346")}), kExitOk) << err_;
  EXPECT_EQ(
      Run({"-q", "--apply-diff", Path("NODELIST.346"), Path("NODEDIFF.353"), "-o", Path("door")}),
      kExitOk)
      << err_;
  for (const char* name : {"door/QNL_DAT.BBS", "door/QNL_DAT.SRC", "door/NODELIST.353"})
    EXPECT_EQ(ModeOf(Path(name)), 0644u) << name;
  // Again over old files of mode 0600 that belong to the door's account.
  const bool root = ::geteuid() == 0;
  for (const char* name : {"door/QNL_DAT.BBS", "door/QNL_DAT.SRC"}) {
    ASSERT_EQ(::chmod(Path(name).c_str(), 0600), 0);
    if (root) {
      ASSERT_EQ(::chown(Path(name).c_str(), 4321, 4322), 0) << name;
    }
  }
  EXPECT_EQ(Run({"-q", "-o", Path("door"), Path("NODELIST.346")}), kExitOk) << err_;
  ::umask(old_mask);
  for (const char* name : {"door/QNL_DAT.BBS", "door/QNL_DAT.SRC"}) {
    EXPECT_EQ(ModeOf(Path(name)), 0644u) << name;
    struct stat st {};
    ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u) << name;
    }
  }
}

// Sets a file's modification time to when (seconds since the epoch).
void SetTime(const std::string& path, std::time_t when) {
  const struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// With --skip-missing --newest, as the weekly refresh runs it: an input that cannot be read (a
// half-received archive here; a root 0600 file for the door's account) and that is newer than
// every file of its network compiled is taken for the newest list. The older lists are still
// compiled and written, but the run fails (exit 3) with the input named, and the compile note
// says which it was. One older than a list compiled, or missing altogether, is skipped as
// before (exit 0).
TEST_F(NlcOutputsTest, SkippingTheNewestListIsAFailure) {
  const std::time_t week = 7 * 86400, t0 = 1700000000;
  std::string zip = MakeZip({{"NODELIST.360", Week(2)}});
  const std::string broken = zip.substr(0, zip.size() / 2);
  fs::create_directory(Path("door"));
  const std::string note = Path("door/QNL_DAT.SRC");
  const struct {
    std::string name;
    std::vector<std::string> inputs;
    std::time_t broken_time;
    bool newest;  // --newest given
    int exit;
    std::string skipped;  // the note's line for the broken input
  } cases[] = {
      {"newer than the list",
       {"NODELIST.346", "NODELIST.Z60"},
       t0 + week,
       true,
       kExitNewestSkipped,
       "skipped newest " + Path("NODELIST.Z60")},
      {"newer than the list and its nodediff",
       {"NODELIST.346", "NODEDIFF.353", "NODEDIFF.Z60"},
       t0 + 2 * week,
       true,
       kExitNewestSkipped,
       "skipped newest " + Path("NODEDIFF.Z60")},
      {"older than the list",
       {"NODELIST.346", "NODELIST.Z60"},
       t0 - week,
       true,
       kExitOk,
       "skipped other " + Path("NODELIST.Z60")},
      {"without --newest",
       {"NODELIST.346", "NODELIST.Z60"},
       t0 + week,
       false,
       kExitOk,
       "skipped other " + Path("NODELIST.Z60")},
  };
  for (const auto& c : cases) {
    SetTime(Path("NODELIST.346"), t0);
    SetTime(Path("NODEDIFF.353"), t0 + week);
    const std::string bad = c.inputs.back();
    Spit(Path(bad), broken);
    SetTime(Path(bad), c.broken_time);
    std::vector<std::string> args = {"-q", "--skip-missing", "-o", Path("door")};
    if (c.newest) args.push_back("--newest");
    for (const std::string& input : c.inputs) args.push_back(Path(input));
    // A list named that is not there at all (an unmatched pattern) is no list left out.
    args.push_back(Path("NODEDIFF.*"));
    EXPECT_EQ(Run(args), c.exit) << c.name << "\n" << err_;
    std::string expected_err = Path(bad) + ": broken archive (";
    EXPECT_TRUE(err_.starts_with(expected_err)) << c.name << "\n" << err_;
    EXPECT_NE(err_.find(Path("NODEDIFF.*") + ": cannot read: No such file or directory\n"),
              std::string::npos)
        << err_;
    const std::string failure = "tarvelin-nlc: " + Path(bad) +
                                " could not be read and may be the newest list of its network: " +
                                Path("door/QNL_DAT.BBS") +
                                " is written without it, from older lists (the compile note "
                                "names it); make it readable and compile again\n";
    EXPECT_EQ(err_.ends_with(failure), c.exit == kExitNewestSkipped) << c.name << "\n" << err_;
    // The older list is in place either way, and the note names what was left out.
    EXPECT_FALSE(ReadBack(Path("door/QNL_DAT.BBS")).empty());
    const std::string text = Slurp(note);
    EXPECT_TRUE(text.ends_with("\n" + c.skipped + "\n")) << c.name << "\n" << text;
    std::string error;
    const auto parsed = nodelist::ParseCompileNote(text, &error);
    ASSERT_TRUE(parsed) << error;
    ASSERT_EQ(parsed->skipped.size(), 1u) << c.name;
    ASSERT_EQ(parsed->lists.size(), 1u) << c.name;
    EXPECT_TRUE(parsed->lists[0].name.starts_with(Path("NODELIST.346"))) << c.name;
    fs::remove(Path(bad));
  }
}

}  // namespace
}  // namespace tarvelin::nlc
