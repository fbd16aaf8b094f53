// Ending the program. Under DOS a door ends with Halt(code) and the runtime then calls the
// installed exit procedure. Here an end unwinds to the entry point as a ProgramEnd exception,
// which carries the exit code and why the program ended (what failed, the path tried, the
// errno text), and RunProgram runs the exit procedure exactly once and hands that end back to
// main().
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace tarvelin::platform {

// Exit codes of our own for ends that are not the door's: the DOS runtime's numbers for
// "heap overflow" and "unhandled exception".
inline constexpr int kExitOutOfMemory = 203;
inline constexpr int kExitUnexpectedError = 217;

class ProgramEnd {
 public:
  explicit ProgramEnd(int code, std::string reason = {})
      : code_(code), reason_(std::move(reason)) {}
  int code() const { return code_; }
  // Why, for the sysop (standard error, the door log); empty when the code says it all (a
  // normal end) and the table of endings gives the words.
  const std::string& reason() const { return reason_; }

 private:
  int code_;
  std::string reason_;
};

// Ends the program with the exit code: unwinds to RunProgram.
[[noreturn]] void Halt(int code);
// The same, saying why.
[[noreturn]] void Halt(int code, std::string reason);

// Runs body; whatever way it ends (returning counts as exit code 0, ProgramEnd carries its
// code and reason, std::bad_alloc gives kExitOutOfMemory, any other exception
// kExitUnexpectedError), runs exit_procedure once and returns the end. An end requested inside
// the exit procedure ends the procedure and becomes the program's, its reason (or none)
// replacing the body's; otherwise the body's end stands. The code is cut to 0..255.
ProgramEnd RunProgram(const std::function<void()>& body,
                      const std::function<void()>& exit_procedure);

}  // namespace tarvelin::platform
