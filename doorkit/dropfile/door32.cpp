// DOOR32.SYS: comm type and handle, baud rate, the caller's name, security, minutes left and
// emulation and node, from its first eleven lines.
#include <string>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/dropfile/lines.h"

namespace tarvelin::doorkit::dropfile {

std::string NodeNumberText(std::string_view text) {
  std::int32_t node = -1;
  return WholeNumberValue(text, &node) && node >= 0 ? std::to_string(node) : std::string();
}

SessionValues ParseDoor32(std::span<const std::string> lines) {
  const LineAt line{lines};
  SessionValues v;
  v.port_line = line(1);
  v.local_gives_way = true;
  const std::int16_t comm_type = DropFileNumber(line(1));
  if (comm_type == 0) v.port = Port::kLocal;
  if (comm_type == 1 || comm_type == 2) {
    // A serial or telnet caller: the comm handle is the line, an open descriptor inherited from
    // the BBS. A handle of standard input or output means the caller is there (a host that
    // runs the door on its caller's pty or socket), and so does a telnet caller with no handle
    // at all (ENiGMA's -1 in stdio mode): a telnet drop file never names a serial port. A
    // serial caller without a handle is on the port's own device.
    v.port = Port::kCom;
    v.com_port = 0;
    std::int32_t handle = -1;
    const bool has_handle = WholeNumberValue(line(2), &handle) && handle >= 0;
    if (has_handle && handle > 1) {
      v.line = "fd:" + std::to_string(handle);
    } else if (has_handle || comm_type == 2) {
      v.line = "stdio";
    }
  }
  v.baud_line = BaudLine(line(3));
  v.full_name = line(6).empty() ? line(7) : line(6);
  v.first_name = FirstWord(v.full_name);
  v.security = DropFileNumber(line(8));
  v.minutes = DropFileMinutes(line(9));
  const std::int16_t emulation = DropFileNumber(line(10));
  v.graphics = emulation >= 1 && emulation <= 4;
  v.node = NodeNumberText(line(11));
  return v;
}

}  // namespace tarvelin::doorkit::dropfile
