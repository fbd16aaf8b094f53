// DOOR.SYS in the 52-line GAP layout: the port, baud rate, the caller's name and location,
// security, minutes left, graphics, screen length and node, from its first 21 lines.
#include <string>

#include "doorkit/dropfile/dropfile.h"
#include "doorkit/dropfile/lines.h"
#include "platform/ascii.h"

namespace tarvelin::doorkit::dropfile {

SessionValues ParseDoorSys(std::span<const std::string> lines) {
  const LineAt line{lines};
  SessionValues v;
  v.port_line = line(1);
  v.local_gives_way = true;
  // "COM1:" as the layout writes it; the colon may be missing, the letters in either case.
  std::string_view port = line(1);
  if (!port.empty() && port.back() == ':') port.remove_suffix(1);
  if (port.size() == 4 && platform::EqualIgnoringCase(port.substr(0, 3), "COM") && port[3] >= '0' &&
      port[3] <= '4') {
    if (port[3] == '0') {
      v.port = Port::kLocal;
    } else {
      v.port = Port::kCom;
      v.com_port = static_cast<std::uint8_t>(port[3] - '1');
    }
  }
  v.baud_line = BaudLine(line(2));
  v.node = NodeNumberText(line(4));
  v.full_name = line(10);
  v.first_name = FirstWord(v.full_name);
  v.location = line(11);
  v.security = DropFileNumber(line(15));
  v.minutes = DropFileMinutes(line(19));
  v.graphics = platform::EqualIgnoringCase(line(20), "GR");
  const std::int16_t screen = DropFileNumber(line(21));
  v.screen_lines = screen > 0 ? static_cast<std::uint16_t>(screen) : 0;
  return v;
}

}  // namespace tarvelin::doorkit::dropfile
