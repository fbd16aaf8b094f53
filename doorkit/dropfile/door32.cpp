// DOOR32.SYS: comm type and handle, baud rate, the caller's name, security, minutes left and
// emulation, from its first eleven lines.
#include <string>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/dropfile/lines.h"

namespace tarvelin::doorkit::dropfile {

SessionValues ParseDoor32(std::span<const std::string> lines) {
  const LineAt line{lines};
  SessionValues v;
  v.port_line = line(1);
  v.local_gives_way = true;
  const std::int16_t comm_type = DropFileNumber(line(1));
  if (comm_type == 0) v.port = Port::kLocal;
  if (comm_type == 1 || comm_type == 2) {
    // A serial or telnet caller: the comm handle is the line, an open descriptor inherited from
    // the BBS. A handle that is no descriptor (ENiGMA's -1) leaves the line to the environment.
    v.port = Port::kCom;
    v.com_port = 0;
    std::int32_t handle = -1;
    if (WholeNumberValue(line(2), &handle) && handle >= 0) v.line = "fd:" + std::to_string(handle);
  }
  v.baud_line = BaudLine(line(3));
  v.full_name = line(6).empty() ? line(7) : line(6);
  v.first_name = FirstWord(v.full_name);
  v.security = DropFileNumber(line(8));
  v.minutes = DropFileNumber(line(9));
  const std::int16_t emulation = DropFileNumber(line(10));
  v.graphics = emulation >= 1 && emulation <= 4;
  return v;
}

}  // namespace tarvelin::doorkit::dropfile
