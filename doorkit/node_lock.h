// One door per node. Two doors started at once on the same node would both convert the BBS's
// 644-byte EXITINFO.BBS, and the one that ends second would read the restored file in the
// wrong layout. The session start therefore takes an exclusive lock for the node's drop-file
// directory and holds it for the whole run, the exit procedure's conversion back included; a
// second door on the node ends at once with exit code 5 (access denied, as DOS file sharing
// would have given) and touches nothing.
//
// The lock is a DirectoryLock (platform/files/file_lock.h) on the file .tarvelin.lock in the
// drop-file directory, or, where that file cannot be created (a read-only directory), on the
// directory itself. A lock held by a door that was killed goes with its process. Where the file
// system has no locks at all the door runs unlocked, as it always did.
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
  // another door holds it.
  explicit NodeLock(std::string_view directory);

  // Whether the lock is held (false where the file system offers none).
  bool held() const { return lock_.held(); }

 private:
  platform::DirectoryLock lock_;
};

// Removes what a killed door left of the atomic replacement of EXITINFO.BBS in the directory:
// the temporary files of platform/files/replace_file whose writer is gone. Called under the
// node lock, when no door of this node can be writing one. Anything else is left alone.
void RemoveLeftoverTemporaries(std::string_view directory);

}  // namespace tarvelin::doorkit
