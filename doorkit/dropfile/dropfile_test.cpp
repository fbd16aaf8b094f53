#include "doorkit/dropfile/dropfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelin::doorkit::dropfile {
namespace {

// The session values a test expects, compared field by field so a failure names the field.
void ExpectValues(const SessionValues& got, const SessionValues& want) {
  EXPECT_EQ(got.port, want.port);
  EXPECT_EQ(got.com_port, want.com_port);
  EXPECT_EQ(got.local_gives_way, want.local_gives_way);
  EXPECT_EQ(got.line, want.line);
  EXPECT_EQ(got.baud_line, want.baud_line);
  EXPECT_EQ(got.first_name, want.first_name);
  EXPECT_EQ(got.full_name, want.full_name);
  EXPECT_EQ(got.location, want.location);
  EXPECT_EQ(got.graphics, want.graphics);
  EXPECT_EQ(got.security, want.security);
  EXPECT_EQ(got.minutes, want.minutes);
  EXPECT_EQ(got.screen_lines, want.screen_lines);
}

SessionValues Values(Port port, std::uint8_t com_port, bool gives_way, std::string line,
                     std::string baud_line, std::string first, std::string full,
                     std::string location, bool graphics, std::int16_t security,
                     std::int16_t minutes, std::uint16_t screen_lines = 0) {
  SessionValues v;
  v.port = port;
  v.com_port = com_port;
  v.local_gives_way = gives_way;
  v.line = std::move(line);
  v.baud_line = std::move(baud_line);
  v.first_name = std::move(first);
  v.full_name = std::move(full);
  v.location = std::move(location);
  v.graphics = graphics;
  v.security = security;
  v.minutes = minutes;
  v.screen_lines = screen_lines;
  return v;
}

// What the packages write, as seen running (ENiGMA and WWIV) or as their layouts give it.
TEST(Door32Test, FilesAsHostsWriteThem) {
  struct Case {
    const char* host;
    std::vector<std::string> lines;
    SessionValues want;
  };
  const Case cases[] = {
      {"ENiGMA stdio: no handle to inherit",
       {"2", "-1", "115200", "Enigma BBS", "7", "Jane Q Caller", "janeq", "30", "55", "1", "3"},
       Values(Port::kCom, 0, true, "stdio", "115200 BAUD", "Jane", "Jane Q Caller", "", true, 30,
              55)},
      {"WWIV: local comm type, socket 4, seconds",
       {"0", "4", "38400", "WWIV 5.9.0", "1", "SYSOP", "SYSOP", "255", "15180", "1", "1"},
       Values(Port::kLocal, 0, true, "", "38400 BAUD", "SYSOP", "SYSOP", "", true, 255, 15180)},
      {"telnet caller on descriptor 5, ASCII",
       {"2", "5", "33600", "BBS", "12", "Bob", "bobby", "20", "40", "0", "2"},
       Values(Port::kCom, 0, true, "fd:5", "33600 BAUD", "Bob", "Bob", "", false, 20, 40)},
      {"serial on standard input, RIP; no real name gives the alias",
       {"1", "0", "2400", "BBS", "3", "", "Night Owl", "10", "-5", "3", "1"},
       Values(Port::kCom, 0, true, "stdio", "2400 BAUD", "Night", "Night Owl", "", true, 10, -5)},
      {"telnet on standard output, minutes past the 16-bit range",
       {"2", "1", "38400", "BBS", "3", "Ann", "", "10", "40000", "1", "1"},
       Values(Port::kCom, 0, true, "stdio", "38400 BAUD", "Ann", "Ann", "", true, 10, 32767)},
      {"serial without a handle: the port's own device",
       {"1", "-1", "2400", "BBS", "3", "Ann", "", "10", "32768", "1", "1"},
       Values(Port::kCom, 0, true, "", "2400 BAUD", "Ann", "Ann", "", true, 10, 32767)},
      {"unknown comm type and emulation, numbers that are not numbers",
       {"9", "x", "", "BBS", "1", "Ann", "", "50 ", "lots", "7", "1"},
       Values(Port::kUnnamed, 0, true, "", "", "Ann", "Ann", "", false, 0, 0)},
      {"short file", {"2", "6"}, Values(Port::kCom, 0, true, "fd:6", "", "", "", "", false, 0, 0)},
      {"empty file", {}, Values(Port::kLocal, 0, true, "", "", "", "", "", false, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    ExpectValues(ParseDoor32(c.lines), c.want);
  }
}

// The first 21 lines of the GAP layout; the test sets the lines it means.
std::vector<std::string> DoorSys(std::string port, std::string baud, std::string name,
                                 std::string location, std::string security, std::string minutes,
                                 std::string graphics, std::string screen) {
  std::vector<std::string> l(21, "Y");
  l[0] = std::move(port);
  l[1] = std::move(baud);
  l[2] = "8";
  l[3] = "1";
  l[9] = std::move(name);
  l[10] = std::move(location);
  l[11] = l[12] = "555-0100";
  l[13] = "PASSWORD";
  l[14] = std::move(security);
  l[15] = "12";
  l[16] = "01/05/94";
  l[17] = "3300";  // seconds left: not used
  l[18] = std::move(minutes);
  l[19] = std::move(graphics);
  l[20] = std::move(screen);
  return l;
}

TEST(DoorSysTest, PortsGraphicsAndTheLines) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    SessionValues want;
  };
  const Case cases[] = {
      {"ENiGMA: COM1, graphics, 25 lines",
       DoorSys("COM1:", "57600", "Jane Q Caller", "Springfield", "30", "55", "GR", "25"),
       Values(Port::kCom, 0, true, "", "57600 BAUD", "Jane", "Jane Q Caller", "Springfield", true,
              30, 55, 25)},
      {"local, no graphics", DoorSys("COM0:", "0", "SYSOP", "Here", "255", "999", "NG", "24"),
       Values(Port::kLocal, 0, true, "", "0 BAUD", "SYSOP", "SYSOP", "Here", false, 255, 999, 24)},
      {"COM4 without colon, lower case, 7-bit",
       DoorSys("com4", "2400", "Al", "", "5", "10", "7E", "0"),
       Values(Port::kCom, 3, true, "", "2400 BAUD", "Al", "Al", "", false, 5, 10, 0)},
      {"unknown port and graphics, bad numbers", DoorSys("COM5:", "", "", "", "x", "", "gr", "-3"),
       Values(Port::kUnnamed, 0, true, "", "", "", "", "", true, 0, 0, 0)},
      {"port with a blank after it", DoorSys("COM1: ", "", "", "", "", "", "", ""),
       Values(Port::kUnnamed, 0, true, "", "", "", "", "", false, 0, 0, 0)},
      {"minutes past the 16-bit range",
       DoorSys("COM1:", "57600", "Al", "", "5", "65536", "GR", "25"),
       Values(Port::kCom, 0, true, "", "57600 BAUD", "Al", "Al", "", true, 5, 32767, 25)},
      {"only the port line",
       {"COM2:"},
       Values(Port::kCom, 1, true, "", "", "", "", "", false, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectValues(ParseDoorSys(c.lines), c.want);
  }
}

std::vector<std::string> DorInfo(std::string port, std::string first, std::string last,
                                 std::string graphics, std::string security, std::string minutes) {
  return {"MY BBS",           "SYSOP",  "",       std::move(port),
          "38400 BAUD,N,8,1", "0",      first,    last,
          "TESTVILLE, TS",    graphics, security, minutes};
}

TEST(DorInfoTest, LinesAsTheSessionStartUsesThem) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    SessionValues want;
  };
  const std::string thirty(30, 'A');
  const Case cases[] = {
      {"COM1 caller", DorInfo("COM1", "TEST", "CALLER", "1", "50", "239"),
       Values(Port::kCom, 0, false, "", "38400 BAUD,N,8,1", "TEST", "TEST CALLER", "TESTVILLE, TS",
              true, 50, 239)},
      {"COM0 is local and gives way to nothing", DorInfo("COM0", "SYSOP", "", "0", "-5", "70000"),
       Values(Port::kLocal, 0, false, "", "38400 BAUD,N,8,1", "SYSOP", "SYSOP", "TESTVILLE, TS",
              false, -5, 32767)},
      {"port compared exactly; names joined uncut",
       DorInfo("com2", thirty, thirty, "1 ", " 7", "7 "),
       Values(Port::kUnnamed, 0, false, "", "38400 BAUD,N,8,1", thirty, thirty + " " + thirty,
              "TESTVILLE, TS", false, 7, 0)},
      {"COM4", DorInfo("COM4", "A", "B", "2", "$10", "+3"),
       Values(Port::kCom, 3, false, "", "38400 BAUD,N,8,1", "A", "A B", "TESTVILLE, TS", false, 16,
              3)},
      {"four lines only",
       {"BBS", "SYSOP", "", "COM2"},
       Values(Port::kCom, 1, false, "", "", "", "", "", false, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectValues(ParseDorInfo(c.lines), c.want);
  }
}

// Line 12 past DORINFO's 16-bit range: clamped as the other formats' minutes are, never wrapped
// round to a negative count (an end at once) or to a few minutes (65596 is not 60).
TEST(DorInfoTest, MinutesPastTheRangeAreClamped) {
  const struct {
    const char* minutes;
    std::int16_t want;
  } cases[] = {{"32767", 32767}, {"32768", 32767},       {"40000", 32767},   {"65535", 32767},
               {"65596", 32767}, {"99999999999", 32767}, {"-40000", -32768}, {"239", 239}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDorInfo(DorInfo("COM1", "A", "B", "1", "10", c.minutes)).minutes, c.want)
        << c.minutes;
  }
}

TEST(DropFileNumberTest, WholeNumbersModulo65536OrZero) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  const Case cases[] = {{"50", 50},        {" 50", 50},        {"50 ", 0},
                        {"", 0},           {"-", 0},           {"$", 0},
                        {"$FF", 255},      {"-5", -5},         {"70000", 4464},
                        {"65535", -1},     {"32768", -32768},  {"2147483647", -1},
                        {"2147483648", 0}, {"-2147483648", 0}, {"1e3", 0},
                        {"+12", 12},       {"$fffF", -1}};
  for (const Case& c : cases) EXPECT_EQ(DropFileNumber(c.text), c.value) << c.text;
}

// The minutes of every drop file: the value as it is, clamped, never wrapped.
TEST(DropFileNumberTest, MinutesClampedNotWrapped) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  const Case cases[] = {{"55", 55},
                        {" 32767", 32767},
                        {"32768", 32767},
                        {"65536", 32767},
                        {"70000", 32767},
                        {"2147483648", 32767},
                        {"+99999999999999999999", 32767},
                        {"-5", -5},
                        {"-40000", -32768},
                        {"-99999999999", 0},
                        {"$10000", 32767},
                        {"", 0},
                        {"+", 0},
                        {"40000 ", 0},
                        {"lots", 0}};
  for (const Case& c : cases) EXPECT_EQ(DropFileMinutes(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tarvelin::doorkit::dropfile
