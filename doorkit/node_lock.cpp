#include "doorkit/node_lock.h"

#include "doorkit/exit_codes.h"
#include "platform/files/dos_file.h"
#include "platform/files/replace_file.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

namespace {

constexpr std::string_view kExitInfoName = "EXITINFO.BBS";

// The POSIX directory for the drop-file directory text.
std::string PosixDirectory(std::string_view directory) {
  return directory.empty() ? std::string(".") : platform::ResolveDosName(directory);
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

NodeLock::NodeLock(std::string_view directory)
    : lock_(platform::DirectoryLock::Take(PosixDirectory(directory), kFileName)) {
  if (lock_.state() == platform::DirectoryLock::State::kBusy) {
    platform::Halt(kExitNodeInUse, "another door is running on this node: " +
                                       platform::ShownPath(lock_.locked_path()) + " is locked");
  }
  // Held, or a file system without locks: then the door runs as it always did.
}

void RemoveLeftoverTemporaries(std::string_view directory) {
  platform::RemoveAbandonedTemporaries(Join(PosixDirectory(directory), kExitInfoName));
}

}  // namespace tarvelin::doorkit
