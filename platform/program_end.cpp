#include "platform/program_end.h"

#include <exception>
#include <new>

#include "platform/end_report.h"

namespace tarvelin::platform {

void Halt(int code) {
  throw ProgramEnd(code);
}

void Halt(int code, std::string reason) {
  RecordEndReason(std::move(reason));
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
    RecordEndReason("out of memory");
    return kExitOutOfMemory;
  } catch (const std::exception& e) {
    RecordEndReason(std::string("an unexpected internal error: ") + e.what());
    return kExitUnexpectedError;
  } catch (...) {
    RecordEndReason("an unexpected internal error");
    return kExitUnexpectedError;
  }
}

}  // namespace

int RunProgram(const std::function<void()>& body, const std::function<void()>& exit_procedure) {
  int code = RunCatching(body);
  if (code < 0) code = 0;
  if (exit_procedure) {
    // The body's reason stands unless the exit procedure itself ends the program.
    std::string body_reason = EndReason();
    ClearEndReason();
    const int exit_code = RunCatching(exit_procedure);
    if (exit_code >= 0) {
      code = exit_code;
    } else {
      RecordEndReason(std::move(body_reason));
    }
  }
  return code & 0xFF;
}

}  // namespace tarvelin::platform
