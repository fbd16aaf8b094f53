// Where the compiler writes, and what it refuses to write over.
#pragma once

#include <cstddef>
#include <string>

namespace tarvelin::nlc {

// The output is written in pieces of this size, each at a multiple of it: the file then lies
// on disk in large runs, which every later read of it (the door's searches, a mapping of it)
// gets through faster than a file written in small pieces.
inline constexpr std::size_t kOutputBlock = 2 * 1024 * 1024;

bool IsDirectory(const std::string& path);

// A relative path after the current directory.
std::string Absolute(std::string path);

// name inside the directory dir.
std::string InDirectory(const std::string& dir, const std::string& name);

// The file to write: a directory gets QNL_DAT.BBS inside; an existing file whose name differs
// only in letter case is the one replaced, as the door would find it.
// It is named in messages from the root, so a mail from a scheduled run says which file.
std::string OutputPath(const std::string& given);

// An output that exists and is not a regular file (a device, a FIFO, a socket) is never
// replaced: a rename would put a nodelist where the system expects the device. directory_ok
// takes a directory as the place for a file inside it. "" when the output may be written,
// else the message that refuses it.
std::string RefusedOutput(const std::string& path, bool directory_ok);

}  // namespace tarvelin::nlc
