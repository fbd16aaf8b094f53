// The door's files at the kit's boundary: here a file operation that failed ends the program,
// with its I/O error number as the exit code and its reason on standard error. Below the kit
// no file operation ends anything (platform/files gives its failures back), so every ending is
// written where it happens: OrEnd(file.Read(bytes)).
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::doorkit {

[[noreturn]] inline void EndFor(const platform::IoFailure& failure) {
  platform::Halt(failure.io_error, failure.reason);
}

// Done, or the end of the program with the failure.
inline void OrEnd(platform::IoStatus result) {
  if (!result.ok()) EndFor(result.failure());
}

// The operation's value, or the end of the program with its failure.
template <typename T>
T OrEnd(platform::IoResult<T> result) {
  if (!result.ok()) EndFor(result.failure());
  return std::move(result.value());
}

// File::Open (a TextFile, or a RecordFile with its access), or the end of the program with the
// I/O error number of the failed open and "cannot open PATH: why".
//   TextFile lines = OpenOrEnd<TextFile>(name);
//   RecordFile exitinfo = OpenOrEnd<RecordFile>(name, Access::kReadWrite);
template <typename File, typename... How>
File OpenOrEnd(std::string_view dos_name, How... how) {
  platform::OpenFailure failure;
  std::optional<File> file = File::Open(dos_name, how..., &failure);
  if (!file) EndFor(failure.AsIoFailure());
  return std::move(*file);
}

}  // namespace tarvelin::doorkit
