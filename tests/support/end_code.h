// Runs code that may end the program and tells how it ended: the exit code it was ended with,
// or -1 when it returned.
#pragma once

#include <functional>

#include "platform/program_end.h"

namespace tarvelin::testing {

inline int EndCodeOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const platform::ProgramEnd& end) {
    return end.code();
  }
  return -1;
}

}  // namespace tarvelin::testing
