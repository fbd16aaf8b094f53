// Choosing the local console. When TARVELIN_CONSOLE names a tty, or standard output is a
// terminal that is not the line, the sysop's terminal shows the emulated screen; with
// TARVELIN_CONSOLE=stdout the console stream is written to standard output as bytes, whatever
// it is; otherwise (standard output a file or pipe, or the line, or TARVELIN_CONSOLE=none) the
// console is headless.
#pragma once

#include <functional>
#include <memory>

#include "platform/console/console.h"

namespace tarvelin::platform {

struct ConsoleChoice {
  // The line uses standard input and output.
  bool line_on_stdio = false;
  std::function<const char*(const char*)> get_env;
};

std::unique_ptr<Console> OpenLocalConsole(const ConsoleChoice& choice);

}  // namespace tarvelin::platform
