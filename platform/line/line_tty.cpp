#include "platform/line/line_tty.h"

#include <unistd.h>

namespace tarvelin::platform {

termios RawLineModes(const termios& modes) {
  termios raw = modes;
  raw.c_iflag &= static_cast<tcflag_t>(
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool SetRawLineModes(int fd, termios* saved) {
  if (fd < 0 || !isatty(fd)) return false;
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return false;
  const termios raw = RawLineModes(modes);
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  *saved = modes;
  return true;
}

void RestoreLineModes(int fd, const termios& saved) {
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved);
}

}  // namespace tarvelin::platform
