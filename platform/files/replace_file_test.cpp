/*
 * Exercises the replacing of a file through a temporary beside it: what the new file keeps of the
 * old one, how pieces of output are gathered, what a failure leaves behind and reports, and how
 * symbolic links are treated. The tests work in a TempDir and compare contents, modes and the list
 * of names in the directory, where a leftover temporary would show up as an extra name. Failures
 * that are hard to bring about come from SetFaultHook, set just around the call under test and
 * cleared before its results are checked. Checks on owners need root and are skipped without it.
 */
#include "platform/files/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/fault_hook.h"
#include "support/temp_dir.h"

namespace tarvelin::platform {
namespace {

using testing::TempDir;

// A view, not a copy: s has to outlive the span. In a call such as ReplaceFileContents(path,
// Bytes("new")) the temporary string lives until the full expression ends, which is long enough.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Follows links, so for a link this is the mode of the file it points to. A failed stat is
// recorded but does not end the test; st starts zeroed, so the result is then 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorted because directory_iterator promises no order and the callers compare whole lists. Names
// starting with a dot are included, so a leftover temporary is seen.
std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, so one call both sets the new mask and saves the old one.
  // The mask belongs to the whole process, hence the restoring destructor.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The new contents (476 bytes) are shorter than the old (644), so a file overwritten in place
// without truncation would show a tail of old bytes.
TEST(ReplaceFileTest, ReplacesWholeAndKeepsPermissions) {
  TempDir dir;
  // 02755 has a set-id bit, which Prepare must carry over with the rest. 0444 shows that the old
  // file need not be writable: rename asks for write permission on the directory, not on the file.
  for (const mode_t mode : {0640, 0604, 02755, 0444}) {
    dir.Write("EXITINFO.BBS", std::string(644, 'q'), static_cast<int>(mode));
    ASSERT_EQ(::chmod(dir.Join("EXITINFO.BBS").c_str(), mode), 0);  // past the umask
    // Asked for in lower case on purpose: the name list below still has to hold the one upper-case
    // entry, so the existing file was replaced and no second one made.
    const std::string path = ResolveDosName(dir.Join("exitinfo.bbs"));
    const std::string data(476, 'r');
    ASSERT_TRUE(ReplaceFileContents(path, Bytes(data)).ok());
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), data);
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"EXITINFO.BBS"});
  }
}

// The expected modes are 0666 with the mask's bits taken out: 022 gives 0644, 002 gives 0664, 077
// gives 0600.
TEST(ReplaceFileTest, ANewFileGetsTheModeOfAnyNewFile) {
  TempDir dir;
  for (const auto& [mask, mode] :
       {std::pair<mode_t, mode_t>{022, 0644}, {002, 0664}, {077, 0600}}) {
    ScopedUmask umask(mask);
    // Each round has to start without the file. Otherwise Prepare would copy the mode left by the
    // round before, and the second round would see 0644 instead of 0664.
    const std::string path = dir.Join("QNL_DAT.BBS");
    ::unlink(path.c_str());
    ReplaceFailure failure;
    ASSERT_TRUE(ReplaceFile(path, "new", &failure)) << failure.Message();
    EXPECT_EQ(dir.Read("QNL_DAT.BBS"), "new");
    EXPECT_EQ(ModeOf(path), mode) << std::oct << mask;
  }
}

TEST(ReplaceFileTest, TheOwnerIsKeptWhereTheProcessMaySetIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  TempDir dir;
  dir.Write("EXITINFO.BBS", "old", 0660);
  const std::string path = dir.Join("EXITINFO.BBS");
  // chown takes bare numbers, so no account with these ids has to exist.
  ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
  ASSERT_EQ(::chmod(path.c_str(), 06750), 0);  // chown cleared the set-id bits
  ASSERT_TRUE(ReplaceFileContents(path, Bytes("new")).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  // Depends on the order in Prepare: fchown first, then fchmod. The other way round the change of
  // owner would clear the 06000 bits just set.
  EXPECT_EQ(st.st_mode & 07777, 06750u) << "the set-id bits survive the change of owner";
}

TEST(ReplaceFileTest, WrittenInPiecesOfAnySize) {
  TempDir dir;
  dir.Write("QNL_DAT.BBS", "old");
  // Pieces around the size of a gathered block, so that every way a piece meets a block's end
  // is crossed: appended, block written then kept, written straight through.
  std::string expected;
  ReplaceFailure failure;
  auto replacement = FileReplacement::Begin(dir.Join("QNL_DAT.BBS"), &failure);
  ASSERT_TRUE(replacement) << failure.Message();
  int n = 0;
  // With the default block of 65536: 125 is gathered and 65411 fills the block; 1 and 65535 fill
  // the next; 65536 goes straight out; 65537 sends one block and keeps 1 byte; 0 does nothing;
  // 300000 fills that block with 65535, sends three more straight out and keeps 37857. The last
  // two pieces bring this to 37989 bytes, which Commit writes through Prepare.
  for (const std::size_t size : {125, 65536 - 125, 1, 65535, 65536, 65537, 0, 300000, 125, 7}) {
    std::string piece(size, '\0');
    // n runs on across the pieces, so the letters form one unbroken cycle. A block is 16 letters
    // out of step with the cycle of 26, so a lost, repeated or swapped block changes the text.
    for (auto& c : piece) c = static_cast<char>('a' + n++ % 26);
    expected += piece;
    ASSERT_TRUE(replacement->Write(piece, &failure)) << failure.Message();
  }
  EXPECT_EQ(dir.Read("QNL_DAT.BBS"), "old") << "nothing reaches the old file before the commit";
  ASSERT_TRUE(replacement->Commit(&failure)) << failure.Message();
  EXPECT_EQ(dir.Read("QNL_DAT.BBS"), expected);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QNL_DAT.BBS"});
}

TEST(ReplaceFileTest, TheTemporaryFileLiesBesideTheOldOneUntilTheCommit) {
  TempDir dir;
  dir.Write("QNL_DAT.BBS", "old");
  ReplaceFailure failure;
  auto replacement = FileReplacement::Begin(dir.Join("QNL_DAT.BBS"), &failure);
  ASSERT_TRUE(replacement);
  const std::vector<std::string> names = dir.Names();
  ASSERT_EQ(names.size(), 2u);
  // Relies on the names being in sorted order, where the leading dot of the temporary comes before
  // the Q of the real file.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.QNL_DAT\.BBS\.tmp[A-Za-z0-9]{6})")))
      << names[0];
  EXPECT_EQ(replacement->temporary(), dir.Join(names[0]));
  EXPECT_EQ(replacement->target(), dir.Join("QNL_DAT.BBS"));

  // A relative name keeps its temporary file relative to the same directory.
  dir.EnterAsCurrent();
  // The first replacement is still open here, so two temporaries for the same target exist side by
  // side, told apart by their random suffixes. Both objects are destroyed before dir, being
  // declared after it, so the relative name can still be unlinked.
  auto relative = FileReplacement::Begin("QNL_DAT.BBS", &failure);
  ASSERT_TRUE(relative);
  // A bare name gets an empty prefix in Begin, not "./". rfind with position 0 can match only at
  // the start, so this is a test for a prefix.
  EXPECT_EQ(relative->temporary().rfind(".QNL_DAT.BBS.tmp", 0), 0u) << relative->temporary();
}

TEST(ReplaceFileTest, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  dir.Write("QNL_DAT.BBS", "old");
  ReplaceFailure failure;
  {
    auto replacement = FileReplacement::Begin(dir.Join("QNL_DAT.BBS"), &failure);
    ASSERT_TRUE(replacement);
    // More than one block: 65536 bytes are already in the temporary file and 34464 are still in
    // memory when the object is destroyed, so both have to be dropped.
    ASSERT_TRUE(replacement->Write(std::string(100000, 'x'), &failure));
  }  // destroyed without a commit
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QNL_DAT.BBS"});
  auto replacement = FileReplacement::Begin(dir.Join("QNL_DAT.BBS"), &failure);
  ASSERT_TRUE(replacement);
  replacement->Abort();
  // Checked while the object is still alive, so it is Abort and not the destructor that has
  // removed the temporary.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QNL_DAT.BBS"});
  // Abort left fd_ at -1, which Write and Prepare both turn into an EBADF failure. Commit
  // therefore stops before its rename.
  EXPECT_FALSE(replacement->Write("late", &failure));
  EXPECT_FALSE(replacement->Commit(&failure));
  EXPECT_EQ(dir.Read("QNL_DAT.BBS"), "old");

  // A moved replacement is committed by its new owner; the old one has nothing left to remove.
  auto first = FileReplacement::Begin(dir.Join("QNL_DAT.BBS"), &failure);
  ASSERT_TRUE(first && first->Write("moved", &failure));
  // The five bytes are still only gathered in memory, so the move has to carry them along with the
  // descriptor. It leaves the source with no descriptor, temporary name or signal slot, so the
  // reset below neither closes nor unlinks what second now owns.
  FileReplacement second = std::move(*first);
  first.reset();
  ASSERT_TRUE(second.Commit(&failure)) << failure.Message();
  EXPECT_EQ(dir.Read("QNL_DAT.BBS"), "moved");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QNL_DAT.BBS"});
}

TEST(ReplaceFileTest, AFailureAtAnyStepLeavesTheOldFileWhole) {
  // The names are those the code passes to FaultInjected. ENOSPC gives 101 for create as well,
  // although that step is translated by IoErrorForOpen and the others by IoErrorForWrite.
  const std::pair<std::string_view, int> steps[] = {
      {"create", 101}, {"write", 101}, {"fchmod", 101},
      {"fsync", 101},  {"close", 101}, {"rename", 101},
  };
  for (const auto& [op, code] : steps) {
    TempDir dir;
    const std::string old(644, 'q');
    dir.Write("EXITINFO.BBS", old);
    // The hook returns the errno the named step is to fail with, or 0 to let the step run.
    SetFaultHook([op](std::string_view called) { return called == op ? ENOSPC : 0; });
    const std::string data(476, 'r');
    const IoStatus got = ReplaceFileContents(dir.Join("EXITINFO.BBS"), Bytes(data));
    // Cleared before the assertions: a failing ASSERT returns from the test at once and would
    // leave the hook set for the tests after it.
    SetFaultHook(nullptr);
    ASSERT_FALSE(got.ok()) << op;
    EXPECT_EQ(got.failure().io_error, code) << op;
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), old) << op;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"EXITINFO.BBS"})
        << op << ": the temporary file is left behind";
  }
}

// The door's reason for the sysop names the file it knows (the old one stays whole), never the
// temporary file, and as an absolute path.
TEST(ReplaceFileTest, TheDoorsReasonNamesTheFileReplaced) {
  TempDir dir;
  dir.Write("EXITINFO.BBS", "old");
  dir.EnterAsCurrent();
  for (const auto& [op, reason] :
       {std::pair<std::string_view, std::string>{
            "create", "cannot create a temporary file in " + dir.path() + "/: Input/output error"},
        {"rename", "cannot replace " + dir.Join("EXITINFO.BBS") + ": Input/output error"}}) {
    SetFaultHook([op](std::string_view called) { return called == op ? EIO : 0; });
    // The path is relative, yet the reasons expected are absolute: AsIoFailure puts the shown
    // directory in front. For create, the directory "." is turned into an empty one first.
    const IoStatus end = ReplaceFileContents("EXITINFO.BBS", Bytes("new"));
    SetFaultHook(nullptr);
    ASSERT_FALSE(end.ok()) << op;
    // The same EIO gives different numbers: a failed create counts as an open (5), a failed rename
    // as a write (101).
    EXPECT_EQ(end.failure().io_error, op == "create" ? 5 : 101) << op;
    EXPECT_EQ(end.failure().reason, reason) << op;
    EXPECT_EQ(dir.Read("EXITINFO.BBS"), "old") << op;
  }
}

TEST(ReplaceFileTest, FailuresSayWhatFailedWhere) {
  TempDir dir;
  ReplaceFailure failure;
  // The open fails with ENOENT. Begin tries another name only after EEXIST or a lost lock, so it
  // gives up on the first attempt.
  EXPECT_FALSE(ReplaceFile(dir.Join("no/such/QNL_DAT.BBS"), "x", &failure));
  EXPECT_EQ(failure.Message(), "cannot create a temporary file in " + dir.Join("no/such") +
                                   ": No such file or "
                                   "directory");
  EXPECT_EQ(failure.IoErrorNumber(), 2);

  dir.Write("QNL_DAT.BBS", "old");
  for (const auto& [op, text] : {std::pair<std::string_view, std::string>{"write", "cannot write "},
                                 {"fchmod", "cannot set the mode of "},
                                 {"fsync", "cannot flush "}}) {
    SetFaultHook([op](std::string_view called) { return called == op ? EIO : 0; });
    EXPECT_FALSE(ReplaceFile(dir.Join("QNL_DAT.BBS"), "new", &failure));
    SetFaultHook(nullptr);
    // failure.temporary is still filled in although the replacement has been aborted: Fail copies
    // the name before Abort clears it.
    EXPECT_EQ(failure.Message(), text + failure.temporary + ": Input/output error") << op;
    EXPECT_EQ(failure.temporary.rfind(dir.Join(".QNL_DAT.BBS.tmp"), 0), 0u);
  }
  // A directory in the target's place is not a regular file, so Prepare takes neither owner nor
  // mode from it and succeeds. The rename is the first step to fail, with EISDIR.
  dir.MakeDir("IN_THE_WAY");
  EXPECT_FALSE(ReplaceFile(dir.Join("IN_THE_WAY"), "new", &failure));
  EXPECT_EQ(failure.Message(), "cannot rename " + failure.temporary + " to " +
                                   dir.Join("IN_THE_WAY") + ": Is a directory");
  EXPECT_EQ(dir.Read("QNL_DAT.BBS"), "old");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"IN_THE_WAY", "QNL_DAT.BBS"}));
}

// A writer that streams may look at Commit only: the first failure stays the one reported.
TEST(ReplaceFileTest, TheFirstFailureIsReportedAgainByCommit) {
  TempDir dir;
  dir.Write("QNL_DAT.BBS", "old");
  ReplaceFailure failure;
  auto replacement = FileReplacement::Begin(dir.Join("QNL_DAT.BBS"), &failure);
  ASSERT_TRUE(replacement);
  // Copied now, because the failure below aborts the replacement and empties temporary().
  const std::string temporary = replacement->temporary();
  SetFaultHook([](std::string_view called) { return called == "write" ? ENOSPC : 0; });
  // Large enough to fail in this very call: three whole blocks (196608 bytes) go straight to
  // WriteOut. A piece smaller than a block would only be gathered and the error met at Commit.
  EXPECT_FALSE(replacement->Write(std::string(200000, 'x'), &failure));
  SetFaultHook(nullptr);
  EXPECT_FALSE(replacement->Write("more", &failure));
  // A fresh struct, so what is checked can only come from Commit. The later calls meet EBADF, but
  // Fail keeps the ENOSPC already stored in failed_.
  ReplaceFailure at_commit;
  EXPECT_FALSE(replacement->Commit(&at_commit));
  EXPECT_EQ(at_commit.step, ReplaceFailure::Step::kWrite);
  EXPECT_EQ(at_commit.error_number, ENOSPC);
  EXPECT_EQ(at_commit.Message(), "cannot write " + temporary + ": No space left on device");
  EXPECT_EQ(dir.Read("QNL_DAT.BBS"), "old");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"QNL_DAT.BBS"});
}

TEST(ReplaceFileTest, ALinkStaysAndTheFileItPointsToIsReplaced) {
  TempDir dir;
  dir.MakeDir("real");
  dir.MakeDir("node");
  dir.Write("real/EXITINFO.BBS", std::string(644, 'q'), 0640);
  // node/EXITINFO.BBS -> ../chain -> real/EXITINFO.BBS: relative links, each taken from the
  // directory of the link that holds it.
  ASSERT_EQ(::symlink("real/EXITINFO.BBS", dir.Join("chain").c_str()), 0);
  ASSERT_EQ(::symlink("../chain", dir.Join("node/EXITINFO.BBS").c_str()), 0);
  const std::string data(476, 'r');
  ASSERT_TRUE(ReplaceFileContents(ResolveDosName(dir.Join("NODE/exitinfo.bbs")), Bytes(data)).ok());
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and could not tell whether the rename had
  // replaced the link.
  ASSERT_EQ(::lstat(dir.Join("node/EXITINFO.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat(dir.Join("chain").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir.Read("real/EXITINFO.BBS"), data);
  EXPECT_EQ(ModeOf(dir.Join("real/EXITINFO.BBS")), 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"chain", "node", "real"}));
  EXPECT_EQ(NamesIn(dir.Join("real")), std::vector<std::string>{"EXITINFO.BBS"});

  // A link to a file not yet there: the file is made where the link points.
  ASSERT_EQ(::symlink(dir.Join("real/QNL_DAT.BBS").c_str(), dir.Join("node/QNL_DAT.BBS").c_str()),
            0);
  ReplaceFailure failure;
  // The target does not exist, so FollowLinks yields the name the link holds, and both the
  // temporary and the new file are made in real.
  ASSERT_TRUE(ReplaceFile(dir.Join("node/QNL_DAT.BBS"), "list", &failure)) << failure.Message();
  EXPECT_EQ(dir.Read("real/QNL_DAT.BBS"), "list");
  ASSERT_EQ(::lstat(dir.Join("node/QNL_DAT.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A circle of links is refused, nothing is written.
  ASSERT_EQ(::symlink("loop-b", dir.Join("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.Join("loop-b").c_str()), 0);
  EXPECT_FALSE(ReplaceFile(dir.Join("loop-a"), "x", &failure));
  EXPECT_EQ(failure.error_number, ELOOP);
  // The circle is met before any temporary is made and is reported as kCreate, so the number is
  // the one IoErrorForOpen gives for ELOOP.
  EXPECT_EQ(failure.IoErrorNumber(), 3);
}

// A link that another account put in the file's place is never followed: nothing is written
// through it, and no temporary beside its target is touched. The same link of root is.
TEST(ReplaceFileTest, ALinkOfAnotherAccountIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link to another account";
  TempDir dir;
  dir.MakeDir("shared");
  dir.Write("victim", "root only\n", 0600);
  // Fits the temporary pattern for victim and is locked by nobody, so a cleanup that followed the
  // link would remove it.
  dir.Write(".victim.tmpAbC123", "left by a writer long gone\n", 0600);
  constexpr uid_t kOther = 4321;
  const std::string link = dir.Join("shared/EXITINFO.BBS");
  ASSERT_EQ(::symlink(dir.Join("victim").c_str(), link.c_str()), 0);
  // lchown changes the owner of the link itself; chown would follow it and give victim away
  // instead.
  ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
  // Also at the end of a chain of root's links, and to a file that is not there yet.
  ASSERT_EQ(::symlink(link.c_str(), dir.Join("chain").c_str()), 0);
  const std::string dangling = dir.Join("shared/QNL_DAT.BBS");
  ASSERT_EQ(::symlink(dir.Join("made").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(::lchown(dangling.c_str(), kOther, kOther), 0);
  for (const std::string& path : {link, dir.Join("chain"), dangling}) {
    ReplaceFailure failure;
    EXPECT_FALSE(ReplaceFile(path, "records", &failure)) << path;
    EXPECT_EQ(failure.step, ReplaceFailure::Step::kForeignLink);
    EXPECT_EQ(failure.IoErrorNumber(), 5);
    // The failure names the link that was refused, not the path asked for: by way of chain, which
    // is root's own, that is the second link.
    const std::string named = path == dangling ? dangling : link;
    EXPECT_EQ(failure.Message(), named + " is a symbolic link of another account (uid 4321): " +
                                     "not followed, nothing written through it");
    RemoveAbandonedTemporaries(path);
  }
  EXPECT_EQ(dir.Read("victim"), "root only\n");
  EXPECT_EQ(dir.Read(".victim.tmpAbC123"), "left by a writer long gone\n");
  EXPECT_FALSE(dir.Exists("made"));
  EXPECT_EQ(NamesIn(dir.Join("shared")), (std::vector<std::string>{"EXITINFO.BBS", "QNL_DAT.BBS"}));
  // The door ends with the access-denied number and that reason.
  const IoStatus end = ReplaceFileContents(link, Bytes("x"));
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.failure().io_error, 5);
  EXPECT_EQ(end.failure().reason, link + " is a symbolic link of another account (uid 4321): not " +
                                      "followed, nothing written through it");

  // Nothing but the owner of the link changes, so the success below shows that the owner alone
  // decided the refusals above.
  ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
  ReplaceFailure failure;
  ASSERT_TRUE(ReplaceFile(link, "records", &failure)) << failure.Message();
  EXPECT_EQ(dir.Read("victim"), "records");
}

// SetMode gives the file its mode whatever the umask and the old file's mode; the old owner
// stays.
TEST(ReplaceFileTest, SetModeOverridesTheUmaskAndTheOldMode) {
  TempDir dir;
  ScopedUmask umask(077);
  const std::string path = dir.Join("QNL_DAT.BBS");
  // The first round creates the file, the second replaces one of mode 0600. The umask would also
  // give 0600, so 0644 can come only from SetMode.
  for (const bool old_file : {false, true}) {
    if (old_file) {
      dir.Write("QNL_DAT.BBS", "old", 0600);
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
      }
    }
    ReplaceFailure failure;
    auto writer = FileReplacement::Begin(path, &failure);
    ASSERT_TRUE(writer) << failure.Message();
    // Only stored here; Prepare applies it with fchmod, which ignores the umask. It therefore has
    // to be called before Prepare or Commit.
    writer->SetMode(0644);
    ASSERT_TRUE(writer->Write(std::string_view("new"), &failure) && writer->Commit(&failure))
        << failure.Message();
    EXPECT_EQ(ModeOf(path), 0644u) << old_file;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (old_file && ::geteuid() == 0) {
      EXPECT_EQ(st.st_uid, 4321u);
    }
  }
}

}  // namespace
}  // namespace tarvelin::platform
