// One door per node. Two doors started at once on the same node would both convert the BBS's
// 644-byte EXITINFO.BBS, and the one that ends second would read the restored file in the
// wrong layout. The session start therefore takes an exclusive lock for the node's drop-file
// directory and holds it for the whole run, the exit procedure's conversion back included; a
// second door on the node ends at once with exit code 5 (access denied, as DOS file sharing
// would have given) and touches nothing.
//
// The lock is a DirectoryLock (platform/files/file_lock.h) on the file .tarvelin.lock in the
// drop-file directory, made rw-------, or, where that file cannot be created (a read-only
// directory), on the directory itself. A lock held by a door that was killed goes with its
// process. A lock that cannot be taken or read (a lock file of another account, a file system
// without locks) is a refusal too, exit code 5, with a message that says which: a door that ran
// unlocked could run beside another on the node. So is a lock on anything another account
// could open (a lock file of another account, a directory others can read, when no lock file
// can be made): any account that can open it could hold it, and with it every caller of the
// node, for as long as it likes.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/file_lock.h"

namespace tarvelin::doorkit {

class NodeLock {
 public:
  static constexpr std::string_view kFileName = ".tarvelin.lock";

  // Takes the lock for the drop-file directory (as the session start forms it: with its
  // separator, or empty for the current directory). Ends the program with exit code 5 when
  // another door holds it or it cannot be taken, with NodeLockProblem's text.
  explicit NodeLock(std::string_view directory);

  // Whether the lock is held (false where the file system offers none).
  bool held() const { return lock_.held(); }

 private:
  platform::DirectoryLock lock_;
};

// Why a session could not take the lock for the drop-file directory now, as the refusal says
// it ("another door is running on this node: ... is locked", "... cannot be locked: the file
// system offers no locks", ...), or empty when the lock can be taken. Makes and changes
// nothing: tries the lock for a moment where it is there and lets it go; for `tarvelin --check`.
std::string NodeLockProblem(const platform::DirectoryLock& lock);
std::string NodeLockProblem(std::string_view directory);
// The lock for the drop-file directory as a session would find it now, looked at without
// making or changing anything and let go at once (NodeLockProblem's look).
platform::DirectoryLock LookAtNodeLock(std::string_view directory);

// Removes what a killed door left of the atomic replacement of EXITINFO.BBS in the directory:
// the temporary files of platform/files/replace_file whose writer is gone. Called under the
// node lock, when no door of this node can be writing one. Anything else is left alone.
void RemoveLeftoverTemporaries(std::string_view directory);

}  // namespace tarvelin::doorkit
