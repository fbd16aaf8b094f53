// PLACEHOLDER: replaced by the real line drivers.
#include "platform/line_drivers.h"

namespace tarvelin::platform {

std::string LineSpecForPort(int port, const GetEnv& get_env) {
  if (const char* v = get_env ? get_env("TARVELIN_LINE") : nullptr) return v;
  return "/dev/ttyS" + std::to_string(port);
}

std::unique_ptr<Line> OpenLine(std::string_view, std::string* error) {
  if (error) *error = "line drivers not built yet";
  auto line = std::make_unique<FakeLine>();
  line->set_carrier(false);
  return line;
}

bool LineUsesStdio(std::string_view spec) {
  if (spec.substr(0, 7) == "telnet:") spec.remove_prefix(7);
  return spec == "stdio";
}

}  // namespace tarvelin::platform
