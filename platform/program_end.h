// Ending the program. Under DOS a door ends with Halt(code) and the runtime then calls the
// installed exit procedure. Here an end unwinds to the entry point as a ProgramEnd exception,
// where RunProgram runs the exit procedure exactly once and hands the code back to main().
#pragma once

#include <functional>
#include <string>

namespace tarvelin::platform {

// Exit codes of our own for ends that are not the door's: the DOS runtime's numbers for
// "heap overflow" and "unhandled exception".
inline constexpr int kExitOutOfMemory = 203;
inline constexpr int kExitUnexpectedError = 217;

class ProgramEnd {
 public:
  explicit ProgramEnd(int code) : code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Ends the program with the exit code: unwinds to RunProgram.
[[noreturn]] void Halt(int code);
// The same, recording first why (end_report.h): what failed, the path tried, the errno text.
[[noreturn]] void Halt(int code, std::string reason);

// Runs body; whatever way it ends (returning counts as exit code 0, ProgramEnd carries its
// code, std::bad_alloc gives kExitOutOfMemory, any other exception kExitUnexpectedError),
// runs exit_procedure once and returns the code. An end requested inside the exit procedure
// ends the procedure and its code becomes the program's. The recorded end reason follows the
// code: an end inside the exit procedure replaces the body's reason with its own (or none).
int RunProgram(const std::function<void()>& body, const std::function<void()>& exit_procedure);

}  // namespace tarvelin::platform
