// Reading the compiler's input and writing its output.
//
// An input file is either a nodelist text or an archive holding nodelists (NODELIST.Znn is a
// ZIP archive; 7-Zip and RAR archives are read as well): archives are
// recognised by their contents, not their names, and every regular file inside one is compiled
// as a nodelist named "ARCHIVE:ENTRY" in messages.
#pragma once

#include <string>
#include <string_view>

#include "tools/nlc/nodelist_compiler.h"

namespace tarvelin::nlc {

// Reads a whole file; false with *error set ("cannot read: ...") on failure.
bool ReadFileBytes(const std::string& path, std::string* contents, std::string* error);

// Compiles the file at path (a text or an archive of texts) into the compiler. Unreadable
// files and broken archives are reported as messages; true when the file was read.
bool CompileInputFile(const std::string& path, NodelistCompiler& compiler);

// Writes contents to path so that a reader sees either the old file or the whole new one: a
// temporary file in the same directory is written, flushed to disk and renamed over path. The
// old file's permission bits are kept, so a mode the sysop set for the door's account stays; a
// new file gets rw-r--r-- (not the owner-only mode of a bare temporary file). false with *error
// set on failure, the old file left as it was.
bool ReplaceFileAtomically(const std::string& path, std::string_view contents, std::string* error);

}  // namespace tarvelin::nlc
