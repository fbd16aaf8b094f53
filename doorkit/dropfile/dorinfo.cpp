// DORINFO<n>.DEF: the port, the connection, the caller's names and location, graphics, security
// and minutes left, from its first twelve lines.
#include "doorkit/dropfile/dropfile.h"
#include "doorkit/dropfile/lines.h"

namespace tarvelin::doorkit::dropfile {

SessionValues ParseDorInfo(std::span<const std::string> lines) {
  const LineAt line{lines};
  SessionValues v;
  v.port_line = line(4);
  // Line 4 is compared exactly: "com1" or "COM1 " name no port, and the session stays local.
  static constexpr std::string_view kPorts[5] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
  for (int p = 0; p < 5; ++p) {
    if (line(4) != kPorts[p]) continue;
    if (p == 0) {
      v.port = Port::kLocal;
    } else {
      v.port = Port::kCom;
      v.com_port = static_cast<std::uint8_t>(p - 1);
    }
    break;
  }
  v.baud_line = line(5);
  v.first_name = line(7);
  v.full_name = line(7);
  if (!line(8).empty()) v.full_name += ' ' + std::string(line(8));
  v.location = line(9);
  v.graphics = line(10) == "1";  // a 2, "1 " or an empty line: no graphics
  v.security = DropFileNumber(line(11));
  // Minutes are clamped as DOOR32.SYS's and DOOR.SYS's are: a host's 40000 minutes wrapped
  // round to a negative count would end the session at once.
  v.minutes = DropFileMinutes(line(12));
  return v;
}

}  // namespace tarvelin::doorkit::dropfile
