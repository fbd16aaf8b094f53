// Drives the file layer's fault hook: records every system call the layer makes and fails the
// n-th one (counted from 1) with the given errno. The hook is removed when the injector goes
// away, so no other test sees it.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/fault_hook.h"

namespace tarvelin::testing {

class FaultInjector {
 public:
  explicit FaultInjector(int fail_at = 0, int error = EIO) : fail_at_(fail_at), error_(error) {
    platform::SetFaultHook([this](std::string_view op) {
      ops.emplace_back(op);
      if (static_cast<int>(ops.size()) == fail_at_) {
        failed_op = std::string(op);
        return error_;
      }
      return 0;
    });
  }
  ~FaultInjector() { platform::SetFaultHook(nullptr); }
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  std::vector<std::string> ops;  // every call asked about, in order
  std::string failed_op;         // the call that was made to fail, or empty

 private:
  int fail_at_;
  int error_;
};

// The I/O error number the door ends with when the named call fails with EIO: opening (and
// making the temporary file) is "access denied", reading and positioning "read past end",
// everything that writes or completes a write "disk write error".
inline int IoErrorForEio(const std::string& op) {
  if (op == "open" || op == "create") return 5;
  if (op == "read" || op == "lseek" || op == "fstat") return 100;
  return 101;
}

}  // namespace tarvelin::testing
