#include "platform/program_end.h"

#include <new>

namespace tarvelin::platform {

void Halt(int code) {
  throw ProgramEnd(code);
}

namespace {

// Runs fn; returns -1 when it returned normally, otherwise the exit code of its end.
int RunCatching(const std::function<void()>& fn) {
  try {
    fn();
    return -1;
  } catch (const ProgramEnd& end) {
    return end.code();
  } catch (const std::bad_alloc&) {
    return kExitOutOfMemory;
  } catch (...) {
    return kExitUnexpectedError;
  }
}

}  // namespace

int RunProgram(const std::function<void()>& body, const std::function<void()>& exit_procedure) {
  int code = RunCatching(body);
  if (code < 0) code = 0;
  if (exit_procedure) {
    const int exit_code = RunCatching(exit_procedure);
    if (exit_code >= 0) code = exit_code;
  }
  return code & 0xFF;
}

}  // namespace tarvelin::platform
