// Appending whole lines to a file that several processes share (the door log of every node):
// each call opens the file with O_APPEND, hands the bytes over in one write(2) and closes it
// again, so lines of different doors never interleave and a log rotated away meanwhile is
// simply created anew. A line goes in whole or not at all: the part a full disk let in is taken
// back, and a line an earlier writer left cut short (one that could not be taken back) is ended
// before the next one, which thus starts on a line of its own.
//
// The file is the sysop's, named by the sysop; its directory may be one others can write to
// (/tmp, a shared log directory). A symbolic link at the last component is followed as
// own_link.h says: a link the sysop made (say from the node's directory to /var/log) works, one
// that another account put in the file's place is not followed, and nothing is written through
// it.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::platform {

// Appends bytes (lines, the last one ended) to the regular file at path (created rw-r--r-- when
// missing) in one write, after a line end where the file ends inside a line. False when it
// could not: the path cannot be opened, is not a regular file (a FIFO, a tty or a device is
// never written, so nothing can block), the path ends in a symbolic link of another account, or
// the write fails or comes up short (what went in is then taken back off the end).
// Never waits and never ends the program.
bool AppendToFile(const std::string& path, std::string_view bytes);

// What AppendToFile would find at path now, looked at as it opens the file (the same rule for
// links), without making or writing anything: whether there is something at the path, and why
// no line could be appended (empty when one could); for a file not there yet, the directory it
// would be made in. For `tarvelin --check`.
struct AppendLook {
  bool exists = false;
  std::string problem;
  std::string directory;
};
AppendLook LookAtAppend(const std::string& path);

}  // namespace tarvelin::platform
