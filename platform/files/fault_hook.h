// The file layer's test seam: every system call of platform/files asks the hook first, and a
// nonzero answer is taken as the errno of a failure of that call. op is "open", "read",
// "write", "lseek", "fstat", "fsync", "close", "rename", "fchmod" or "create" (the temporary
// file of a replacement). Tests install it through FaultInjector (tests/support).
#pragma once

#include <functional>
#include <string_view>

namespace tarvelin::platform {

using FaultHook = std::function<int(std::string_view op)>;
void SetFaultHook(FaultHook hook);

// For the layer's own code: true, with errno set, when the hook fails op.
bool FaultInjected(std::string_view op);

}  // namespace tarvelin::platform
