// Where the compiler writes, and what it refuses to write over.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvelin::nlc {

// The output is written in pieces of this size, each at a multiple of it: the file then lies
// on disk in large runs, which every later read of it (the door's searches, a mapping of it)
// gets through faster than a file written in small pieces.
inline constexpr std::size_t kOutputBlock = 2 * 1024 * 1024;

// Every file the compiler writes is rw-r--r--, whatever the umask and the mode of the file it
// replaces: a compiled nodelist is public data, and the door's account must read it.
inline constexpr unsigned kOutputMode = 0644;

bool IsDirectory(const std::string& path);

// A relative path after the current directory.
std::string Absolute(std::string path);

// name inside the directory dir.
std::string InDirectory(const std::string& dir, const std::string& name);

// The file to write: a directory gets QNL_DAT.BBS inside; an existing file whose name differs
// only in letter case is the one replaced, as the door would find it.
// It is named in messages from the root, so a mail from a scheduled run says which file.
std::string OutputPath(const std::string& given);

// An output whose name is a symbolic link of another account is never written (own_link.h), and
// one that exists and is not a regular file (a device, a FIFO, a socket) is never replaced: a
// rename would put a nodelist where the system expects the device. directory_ok takes a
// directory as the place for a file inside it. "" when the output may be written, else the
// message that refuses it.
std::string RefusedOutput(const std::string& path, bool directory_ok);

// The input that the file at path is (the same device and inode, links followed), or "" when
// it is none of them: an output written there would lose the input.
std::string InputAt(const std::string& path, const std::vector<std::string>& inputs);

// Whether two names lead to one file (links followed as own_link.h allows): the same name, or
// the same device and inode.
bool SameFile(const std::string& a, const std::string& b);

// The records output and the compile note beside it, checked before anything is written: no
// foreign link in either place, neither of them an input nor both the same file, and the
// records output not a text nodelist or an archive (which a compiled nodelist never is: an -o
// that lost its directory takes the first list given for the output). "" when both may be
// written, else the message that refuses them.
std::string RefusedOutputs(const std::string& output, const std::string& note,
                           const std::vector<std::string>& inputs);

}  // namespace tarvelin::nlc
