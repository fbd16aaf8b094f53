#include "platform/files/fault_hook.h"

#include <cerrno>
#include <utility>

namespace tarvelin::platform {

namespace {
FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}
}  // namespace

void SetFaultHook(FaultHook hook) {
  Hook() = std::move(hook);
}

bool FaultInjected(std::string_view op) {
  if (!Hook()) return false;
  const int e = Hook()(op);
  if (e == 0) return false;
  errno = e;
  return true;
}

}  // namespace tarvelin::platform
