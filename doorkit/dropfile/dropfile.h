// Drop files: the text files in which a BBS tells the door who the caller is and where the
// caller's line is. One parser per format, each taking the file's first lines (as the DOS text
// reader gives them: at most 255 characters each, a line the file does not have reads as empty)
// and giving the same session values; no parser does any I/O, so each can be fuzzed alone.
// Another format is one more parser. The session start (session_start.cpp) chooses the file.
//
// DORINFO<n>.DEF, 12 lines read (QuickBBS, RemoteAccess, and most packages beside their own):
//   4 port COM0 (local) or COM1-COM4, compared exactly   5 connection, first word the baud rate
//   7 first name   8 last name   9 location   10 "1" for ANSI graphics   11 security   12 minutes
// DOOR32.SYS, 11 lines read:
//   1 comm type 0 local, 1 serial, 2 telnet   2 comm handle (a descriptor here)   3 baud rate
//   6 real name   7 alias (used when the real name is empty)   8 security   9 minutes left
//   10 emulation 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MAX (all but ASCII understand ANSI colour)
// DOOR.SYS, the 52-line GAP layout, its first 21 lines read:
//   1 "COMn:" (COM0: local)   2 baud rate   10 full name   11 location   15 security
//   19 minutes left   20 GR (ANSI graphics), NG or 7E   21 screen length
// Numbers are whole numbers as DORINFO's are (WholeNumberValue below, kept modulo 65536; the
// minutes of every format clamped instead, DropFileMinutes); a line that is not one gives 0.
// Lines not listed are not used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvelin::doorkit {

// A whole number as the drop files and the configuration write it: leading blanks, an optional
// sign "+" or "-", then decimal digits or "$" and hexadecimal digits, up to the end of the text.
// False (and *value untouched) when the text is not such a number in full or lies beyond the
// signed 32-bit range.
bool WholeNumberValue(std::string_view text, std::int32_t* value);

namespace dropfile {

// The number of a drop-file line as a signed 16-bit value: the whole number modulo 65536, or 0
// for a line that is not a number in full.
std::int16_t DropFileNumber(std::string_view line);

// The minutes left of any drop file: the whole number as it is, not wrapped, clamped to what the
// kit counts (-32768 to 32767; any longer run of digits is 32767); 0 for a line that is not a
// number in full. Hosts write counts past 32767 (in DORINFO's line 12 too), and a host's 40000
// minutes must not wrap round to an end at once.
std::int16_t DropFileMinutes(std::string_view line);

// Where the caller is, as the drop file says.
enum class Port : std::uint8_t {
  kUnnamed,  // nothing the door knows: the session keeps its start values (local)
  kLocal,    // the sysop at the keyboard
  kCom,      // a caller on com_port
};

struct SessionValues {
  Port port = Port::kUnnamed;
  std::string port_line;      // the text of the line that names the port, as the file has it
  std::uint8_t com_port = 0;  // 0..3 for COM1..COM4
  // The BBS packages that write DOOR32.SYS and DOOR.SYS say "local" for telnet callers too, so
  // from those files a local (or unknown) port gives way to a line the sysop names for COM1 in
  // the environment. DORINFO's COM0 is always local.
  bool local_gives_way = false;
  // A line the drop file itself names for the port: "fd:N" for a DOOR32.SYS comm handle N,
  // "stdio" for a telnet caller without a handle (-1) or on handle 0 or 1; empty for the
  // port's own device.
  std::string line;
  std::string baud_line;  // the connection, its first word the baud rate ("2400 BAUD,N,8,1")
  std::string first_name, full_name, location;
  bool graphics = false;
  std::int16_t security = 0, minutes = 0;
  std::uint16_t screen_lines = 0;  // 0: the file gives none
  // The node number the file gives (DOOR32.SYS line 11, DOOR.SYS line 4), in decimal; empty
  // for none (DORINFO, or not a number from 0 up).
  std::string node;
};

// text as a node number: its decimal value from 0 up, or empty.
std::string NodeNumberText(std::string_view text);

inline constexpr std::size_t kDorInfoLines = 12, kDoor32Lines = 11, kDoorSysLines = 21;

SessionValues ParseDorInfo(std::span<const std::string> lines);
SessionValues ParseDoor32(std::span<const std::string> lines);
SessionValues ParseDoorSys(std::span<const std::string> lines);

}  // namespace dropfile
}  // namespace tarvelin::doorkit
