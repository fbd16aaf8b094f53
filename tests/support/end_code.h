// Runs code that may end the program and tells how it ended: the exit code it was ended with,
// or -1 when it returned; or the end itself, with its reason.
#pragma once

#include <functional>
#include <optional>

#include "platform/program_end.h"

namespace tarvelin::testing {

inline std::optional<platform::ProgramEnd> EndOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const platform::ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

inline int EndCodeOf(const std::function<void()>& fn) {
  const std::optional<platform::ProgramEnd> end = EndOf(fn);
  return end ? end->code() : -1;
}

}  // namespace tarvelin::testing
