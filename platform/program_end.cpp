#include "platform/program_end.h"

#include <exception>
#include <new>
#include <optional>

namespace tarvelin::platform {

void Halt(int code) {
  throw ProgramEnd(code);
}

void Halt(int code, std::string reason) {
  throw ProgramEnd(code, std::move(reason));
}

namespace {

// Runs fn; nullopt when it returned normally, otherwise how it ended.
std::optional<ProgramEnd> RunCatching(const std::function<void()>& fn) {
  try {
    fn();
    return std::nullopt;
  } catch (const ProgramEnd& end) {
    return end;
  } catch (const std::bad_alloc&) {
    return ProgramEnd(kExitOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    return ProgramEnd(kExitUnexpectedError,
                      std::string("an unexpected internal error: ") + e.what());
  } catch (...) {
    return ProgramEnd(kExitUnexpectedError, "an unexpected internal error");
  }
}

}  // namespace

ProgramEnd RunProgram(const std::function<void()>& body,
                      const std::function<void()>& exit_procedure) {
  std::optional<ProgramEnd> end = RunCatching(body);
  if (exit_procedure) {
    if (std::optional<ProgramEnd> exit_end = RunCatching(exit_procedure)) end = std::move(exit_end);
  }
  if (!end) return ProgramEnd(0);
  return ProgramEnd(end->code() & 0xFF, end->reason());
}

}  // namespace tarvelin::platform
