// The door as today's BBS packages start it: from DOOR32.SYS or DOOR.SYS without EXITINFO.BBS
// (ENiGMA, Mystic, Magicka), from DORINFO1.DEF beside a DOOR32.SYS that says local and counts
// seconds (WWIV), for a caller whose terminal speaks UTF-8, with a nodelist of today's rates.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "e2e/door_process.h"
#include "e2e/node_dir.h"
#include "e2e/tcp_caller.h"
#include "nodelist/nodelist.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

NodelistEntry System(std::int16_t node, std::string name, std::string city = "Dallas, TX",
                     std::uint16_t baud = 9600) {
  NodelistEntry e;
  e.zone = 1;
  e.net = 900;
  e.node = node;
  e.name = std::move(name);
  e.city = std::move(city);
  e.phone = "1-555-" + std::to_string(1000 + node);
  e.baud = baud;
  e.cost = 5;
  return e;
}

const std::vector<NodelistEntry> kList = {System(1, "Harbor BBS"), System(2, "Quiet Node"),
                                          System(3, "Lighthouse BBS", "Austin, TX")};

// Every display code that shows the caller: full name, first name, location, the record's
// security and screen length, flag set A, graphics, minutes left, baud, first name as stored.
const std::string kCodes =
    "Hi \x06"
    "A|\x06W|\x06"
    "B|\x06O|\x06V|\x06H|\x06X|\x0bO|\x0bR|\x0bW\r\n";

// A node directory whose drop-file directory holds exactly the files given.
using Files = std::map<std::string, std::string>;

struct HostNode {
  explicit HostNode(Files drop_files, std::vector<NodelistEntry> list = kList,
                    std::string instructions = kCodes)
      : node({.systems = std::move(list), .drop_files = drop_files}),
        dir(node.dir),
        files(std::move(drop_files)) {
    if (!instructions.empty()) dir.Write("Instruct.TXT", instructions);
  }
  DoorOptions Options(std::map<std::string, std::string> env = {},
                      std::vector<std::string> args = {}) const {
    DoorOptions o = node.Options(std::move(args));
    o.env = std::move(env);
    o.set_line_env = false;  // each test names the line the way its host does
    return o;
  }
  // The drop files are as the BBS wrote them: none rewritten, none added (no EXITINFO.BBS);
  // beside them only the node's lock file.
  void ExpectDropFilesUntouched() const {
    std::vector<std::string> names, want;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Join("drop"))) {
      if (entry.path().filename() == ".tarvelin.lock") continue;
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const auto& [name, contents] : files) {
      want.push_back(name);
      EXPECT_EQ(dir.Read("drop/" + name), contents) << name;
    }
    EXPECT_EQ(names, want);
  }

  NodeDir node;
  const TempDir& dir;
  Files files;
};

// Plays a Name search for "bbs" and Quit, and returns what the caller must have received: the
// banner, the instructions with the codes replaced (one of two minute counts: a minute boundary
// may pass before they are shown), the two results and the closing.
// enter: the caller's Enter as the host hands it over; start: what the door sends before its
// first screen (a telnet line's offer).
template <typename Caller>
std::vector<std::string> PlayNameSearch(Caller& door, bool graphics,
                                        const std::string& codes_before_minutes,
                                        const std::string& codes_after_minutes, int minutes,
                                        const std::string& enter = "\r",
                                        const std::string& start = "") {
  const std::string prompt_end = graphics ? kPromptEnd : "for Help) ";
  EXPECT_TRUE(door.WaitFor(prompt_end));
  door.Send("bbs" + enter);
  EXPECT_TRUE(door.WaitFor(graphics ? kMenuEnd : "]uit : "));
  door.Send("a");
  EXPECT_TRUE(door.WaitFor(prompt_end));
  door.Send("q" + enter);
  std::vector<std::string> expected;
  for (int left : {minutes - 1, minutes - 2}) {
    CallerStream cs(graphics);
    cs.Raw(start);
    Banner(cs, "Joe Sysop");
    if (graphics) cs.Raw(CallerStream::Sgr(0, 3, 0));
    cs.Raw(codes_before_minutes + std::to_string(left) + codes_after_minutes);
    StopHint(cs);
    SearchStart(cs, "BBS", "Name");
    PageStart(cs);
    ResultLine(cs, kList[0]);
    ResultLine(cs, kList[2]);
    SearchPrompt(cs, "Q");
    Closing(cs);
    expected.push_back(cs.str());
  }
  return expected;
}

void ExpectOneOf(const std::string& received, const std::vector<std::string>& expected) {
  EXPECT_TRUE(received == expected[0] || received == expected[1]) << "received:\n"
                                                                  << received << "\nexpected:\n"
                                                                  << expected[0];
}

// A loopback port the test listens on, as a BBS that waits for its door to connect does.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // The door's connection, or -1 when none comes in time.
  int Accept(int timeout_ms = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return -1;
    return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int fd_ = -1;
  int port_ = -1;
};

// DOOR32.SYS alone, as the hosts that write it hand the door its line: a descriptor to inherit
// (the comm handle is the line, no variable names one), and ENiGMA's lower-case door32.sys
// with handle -1 in its two modes (stdio on a pty; socket mode, the door connecting to the
// port the BBS listens on). The record is made from the file and never written.
TEST(HostDropFileTest, Door32SysAlone) {
  auto door32 = [](const std::string& handle) {
    return "2\r\n" + handle +
           "\r\n115200\r\nEnigma BBS\r\n7\r\nJane Q Caller\r\njaneq\r\n30\r\n55\r\n1\r\n1\r\n";
  };
  const std::string before = "Hi Jane Q Caller|Jane||30|24|--------|YES|";
  const std::string after = "|115200|Jane\r\n";
  {
    SCOPED_TRACE("the handle: a socket on descriptor 3");
    HostNode node(Files{{"door32.sys", door32("3")}});
    DoorProcess door(node.Options());
    const auto expected = PlayNameSearch(door, true, before, after, 55);
    EXPECT_EQ(door.Wait(), 0);
    ExpectOneOf(door.received(), expected);
    node.ExpectDropFilesUntouched();
  }
  {
    SCOPED_TRACE("ENiGMA stdio: no handle, the caller on a pty as standard input and output");
    HostNode node(Files{{"door32.sys", door32("-1")}});
    DoorOptions options = node.Options({{"TARVELIN_LINE", "stdio"}});
    options.line = CallerLine::kPtyStdio;
    DoorProcess door(options);
    const auto expected = PlayNameSearch(door, true, before, after, 55);
    EXPECT_EQ(door.Wait(), 0);
    ExpectOneOf(door.received(), expected);
    node.ExpectDropFilesUntouched();
  }
  {
    SCOPED_TRACE("ENiGMA socket mode: no handle, the door connects to {srvPort}");
    HostNode node(Files{{"door32.sys", door32("-1")}});
    Listener bbs;
    ASSERT_GT(bbs.port(), 0);
    DoorOptions options =
        node.Options({{"TARVELIN_LINE", "tcp:127.0.0.1:" + std::to_string(bbs.port())}});
    options.line = CallerLine::kNone;
    DoorProcess door(options);
    TcpCaller caller = TcpCaller::Adopt(bbs.Accept());
    ASSERT_TRUE(caller.connected());
    const auto expected = PlayNameSearch(caller, true, before, after, 55);
    EXPECT_EQ(door.Wait(), 0);
    caller.ReadToEnd();
    ExpectOneOf(caller.received(), expected);
    node.ExpectDropFilesUntouched();
  }
}

// A DOOR.SYS alone, LF line ends, COM1: on the line TARVELIN_COM1 names, no graphics (NG), a
// screen of 22 lines.
TEST(HostDropFileTest, DoorSysAlone) {
  std::string door_sys =
      "COM1:\n38400\n8\n1\n38400\nY\nY\nY\nY\nSid Q Doorsys\nOslo, Norway\n555-0100\n555-0101\n"
      "SECRET\n20\n12\n01/05/94\n2400\n40\nNG\n22\nY\n";
  for (int line = 23; line <= 52; ++line) door_sys += "0\n";
  HostNode node(Files{{"DOOR.SYS", door_sys}});
  DoorProcess door(node.Options({{"TARVELIN_COM1", "fd:3"}}));
  const auto expected = PlayNameSearch(
      door, false, "Hi Sid Q Doorsys|Sid|Oslo, Norway|20|22|--------|NO|", "|38400|Sid\r\n", 40);
  EXPECT_EQ(door.Wait(), 0);
  ExpectOneOf(door.received(), expected);
  node.ExpectDropFilesUntouched();
}

// Visitor mode on the line fd:3 where no record of the caller's can be written back: the caller
// gets one line that stays until a key, the door ends with 0, standard error says why (error)
// and the drop files are as the BBS wrote them.
void ExpectVisitorCheckNotAvailable(const HostNode& node, const std::string& error) {
  DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}}, {"/V", "1:900/1"}));
  CallerStream cs(true);
  cs.Line(12, "The visiting sysop check is not available on this BBS.");
  ASSERT_TRUE(door.WaitFor(cs.str()));
  door.Send(" ");  // the line stays until a key
  cs.End();
  EXPECT_EQ(door.Wait(), 0);
  door.ReadToEnd(2000);
  EXPECT_EQ(door.received(), cs.str());
  EXPECT_EQ(door.error_output(), error);
  node.ExpectDropFilesUntouched();
}

// WWIV: dorinfo1.def with the right minutes beside a door32.sys that says local and counts
// seconds, no EXITINFO.BBS, the line named on the command line's socket. DORINFO's values win,
// in the session and in the record the display codes show; visitor mode, which needs a record
// the BBS reads back, tells the caller in one line that the check is not available here, says
// why on standard error, and writes nothing.
TEST(HostDropFileTest, DorInfoAndDoor32WithoutExitInfo) {
  const Files files = {
      {"dorinfo1.def",
       Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", "1", "100", "45", "38400 BAUD,N,8,1")},
      {"door32.sys", "0\n3\n38400\nWWIV 5.9.0\n1\nOther Name\nother\n255\n15180\n1\n1\n"}};
  {
    HostNode node(files);
    DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}}));
    const auto expected = PlayNameSearch(
        door, true, "Hi John Smith|John|Dallas, Tx|100|24|--------|YES|", "|38400|JOHN\r\n", 45);
    EXPECT_EQ(door.Wait(), 0);
    ExpectOneOf(door.received(), expected);
    node.ExpectDropFilesUntouched();
  }
  {
    HostNode node(files);
    ExpectVisitorCheckNotAvailable(node,
                                   "tarvelin: visitor mode: the BBS writes no EXITINFO.BBS, so it "
                                   "reads no visiting sysop's rights back (exit 0)\n");
  }
}

// Visitor mode beside a fresh DOOR32.SYS and an earlier caller's EXITINFO.BBS, written three
// hours before: the record is stale, the session makes its own in memory, and visitor mode ends
// as on a BBS that writes none (the caller's one line, exit 0), but says that the file there is
// stale, not that the BBS writes none; the earlier caller's record is left as it was.
TEST(HostDropFileTest, VisitorModeBesideAStaleExitInfo) {
  const Files files = {
      {"DOOR32.SYS",
       "2\r\n3\r\n38400\r\nBBS\r\n1\r\nJohn Smith\r\njohn\r\n100\r\n45\r\n1\r\n1\r\n"},
      {"EXITINFO.BBS", std::string(476, '\x5A')}};
  HostNode node(files);
  const std::time_t then = std::time(nullptr) - 3 * 3600;
  const timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, node.dir.Join("drop/EXITINFO.BBS").c_str(), times, 0), 0);
  ExpectVisitorCheckNotAvailable(
      node,
      "tarvelin: drop file DOOR32.SYS; EXITINFO.BBS not used, written 10800 s before "
      "DOOR32.SYS\n"
      "tarvelin: visitor mode: the EXITINFO.BBS there is stale, an earlier caller's, not this "
      "caller's record, so no visiting sysop's rights can be written to it (exit 0)\n");
}

// Every host as it was seen to start the door: its drop files (names, case, line ends, what it
// leaves from earlier runs, what it writes together), the caller's line (a descriptor, a pty
// left cooked as standard input and output, inetd's socket on 0, 1 and 2, a connection to the
// host's port), the variables its recipe sets, how the caller's Enter arrives and what the
// caller typed before the door started. Each plays one Name search and Q; the caller gets
// exactly the session, the door ends with 0 and the drop files are as the host wrote them.
TEST(HostStartTest, EveryHostAsSeen) {
  enum class Line { kSocket, kCookedPty, kInetd, kConnect };
  struct Host {
    const char* host;
    Files files;
    std::map<std::string, int> ages;  // seconds before the start a file was written
    Line line;
    std::map<std::string, std::string> env;
    std::string enter;         // the caller's Enter as the door gets it
    std::string typed_before;  // keys waiting when the door starts
    std::string echoed;        // what a cooked pty echoed of them before the door took it
    bool graphics;
    std::string codes_before_minutes, codes_after_minutes;
    int minutes;
    std::string error_output;  // what standard error must hold
  };
  const std::string telnet_offer = "\xFF\xFB\x01\xFF\xFB\x03";
  // The 903-byte record of Synchronet: the first 476 bytes in the door's layout, its own tail.
  std::string sbbs_exitinfo(903, '\x11');
  std::fill(sbbs_exitinfo.begin(), sbbs_exitinfo.begin() + 476, '\0');
  sbbs_exitinfo[361] = 0x26;
  sbbs_exitinfo[373] = 50;
  sbbs_exitinfo[389] = 24;
  // An earlier caller's record in the door's layout: security 90, 30 lines, flags -XX--X--.
  std::string earlier_exitinfo(476, '\0');
  earlier_exitinfo[361] = 0x26;
  earlier_exitinfo[373] = 90;
  earlier_exitinfo[389] = 30;
  auto lines = [](std::vector<std::string> l, const std::string& end) {
    std::string out;
    for (const auto& line : l) out += line + end;
    return out;
  };
  auto door_sys = [&lines](const std::string& name, const std::string& minutes,
                           const std::string& end) {
    std::vector<std::string> l = {"COM1:",    "57600", "8",  "1",  "57600",       "Y",
                                  "Y",        "Y",     "Y",  name, "Springfield", "555-0100",
                                  "555-0101", "",      "30", "12", "01/05/94",    "3300",
                                  minutes,    "GR",    "25"};
    while (l.size() < 52) l.push_back("0");
    return lines(l, end);
  };
  const std::string wwiv_dorinfo = lines({"WWIV BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0",
                                          "JOHN", "", "DALLAS, TX", "1", "100", "45"},
                                         "\r\n");
  const std::string wwiv_door32 =
      lines({"0", "3", "38400", "WWIV 5.9.0", "1", "John", "JOHN", "100", "2700", "1", "1"}, "\n");
  const std::string enigma_door32 = lines(
      {"2", "-1", "115200", "Enigma BBS", "7", "Jane Q Caller", "janeq", "30", "55", "1", "3"},
      "\r\n");
  std::vector<Host> hosts = {
      {"Synchronet stdio: DORINFO1.DEF and a 903-byte EXITINFO.BBS in the temporary directory, "
       "the Enter that chose the door still waiting",
       {{"DORINFO1.DEF", lines({"MY BBS", "SYSOP", "", "COM1", "38400 BAUD,N,8,1", "0", "TEST",
                                "CALLER", "TESTVILLE, TS", "1", "50", "239"},
                               "\n")},
        {"EXITINFO.BBS", sbbs_exitinfo}},
       {},
       Line::kCookedPty,
       {{"TARVELIN_LINE", "stdio"}},
       "\r",
       "\r",
       "\r\n",
       true,
       "Hi Test Caller|Test|Testville, Ts|50|24|-XX--X--|YES|",
       "|38400|TEST\r\n",
       239,
       ""},
      {"Synchronet socket: a fresh DOOR32.SYS beside an earlier caller's DORINFO1.DEF",
       {{"DOOR32.SYS",
         lines({"2", "3", "38400", "MY BBS", "12", "Test Caller", "Test", "50", "239", "1", "1"},
               "\r\n")},
        {"DORINFO1.DEF", Dorinfo("COM1", "OTHER", "PERSON", "ELSEWHERE", "1", "90", "15")}},
       {{"DORINFO1.DEF", 3600}},
       Line::kSocket,
       {{"TARVELIN_LINE", "fd:3"}},
       "\r",
       "",
       "",
       true,
       "Hi Test Caller|Test||50|24|--------|YES|",
       "|38400|Test\r\n",
       239,
       "tarvelin: drop file DOOR32.SYS; DORINFO1.DEF not used, written 3600 s before "
       "DOOR32.SYS\n"},
      {"WWIV DOOR32 (Socket), telnet:fd: all six files written within a second, door32.sys "
       "local and in seconds",
       {{"dorinfo1.def", wwiv_dorinfo},
        {"door32.sys", wwiv_door32},
        {"door.sys", door_sys("JOHN", "45", "\n")},
        {"chain.txt", "1\nJOHN\n"}},
       {{"dorinfo1.def", 1}},
       Line::kSocket,
       {{"TARVELIN_LINE", "telnet:fd:3"}},
       std::string("\r\0", 2),
       "",
       "",
       true,
       "Hi John|John|Dallas, Tx|100|25|--------|YES|",
       "|38400|JOHN\r\n",
       45,
       ""},
      {"WWIV DOOR32 (Socket), fd: the raw telnet socket without telnet:, Enter as CR NUL",
       {{"dorinfo1.def", wwiv_dorinfo}, {"door32.sys", wwiv_door32}},
       {},
       Line::kSocket,
       {{"TARVELIN_LINE", "fd:3"}},
       std::string("\r\0", 2),
       "",
       "",
       true,
       "Hi John|John|Dallas, Tx|100|24|--------|YES|",
       "|38400|JOHN\r\n",
       45,
       ""},
      {"Magicka stdio: lower-case door32.sys, dorinfo1.def and door.sys, CR LF",
       {{"dorinfo1.def", lines({"Magicka BBS", "Sysop", "", "COM1", "38400 BAUD,N,8,1", "0", "Jane",
                                "Doe", "Springfield", "1", "30", "55"},
                               "\r\n")},
        {"door32.sys", enigma_door32},
        {"door.sys", door_sys("Jane Doe", "55", "\r\n")}},
       {},
       Line::kCookedPty,
       {{"TARVELIN_LINE", "stdio"}},
       "\r",
       "",
       "",
       true,
       "Hi Jane Doe|Jane|Springfield|30|25|--------|YES|",
       "|38400|Jane\r\n",
       55,
       ""},
      {"ENiGMA stdio: door32.sys 2 and -1, no TARVELIN_LINE: the caller on the pty",
       {{"door32.sys", enigma_door32}},
       {},
       Line::kCookedPty,
       {},
       "\r",
       "",
       "",
       true,
       "Hi Jane Q Caller|Jane||30|24|--------|YES|",
       "|115200|Jane\r\n",
       55,
       ""},
      {"ENiGMA socket: door32.sys 2 and -1, the door connects to the BBS's port",
       {{"door32.sys", enigma_door32}},
       {},
       Line::kConnect,
       {},
       "\r",
       "",
       "",
       true,
       "Hi Jane Q Caller|Jane||30|24|--------|YES|",
       "|115200|Jane\r\n",
       55,
       ""},
      {"ENiGMA DOOR: DOOR.SYS alone, CR LF, minutes past the 16-bit range",
       {{"DOOR.SYS", door_sys("Jane Q Caller", "40000", "\r\n")}},
       {},
       Line::kCookedPty,
       {{"TARVELIN_LINE", "stdio"}},
       "\r",
       "",
       "",
       true,
       "Hi Jane Q Caller|Jane|Springfield|30|25|--------|YES|",
       "|57600|Jane\r\n",
       32767,
       ""},
      {"ENiGMA DORINFO: DORINFO1.DEF alone, 13 lines, graphics 2, no EXITINFO.BBS",
       {{"DORINFO1.DEF", lines({"Enigma BBS", "N/A", "N/A", "COM1", "57600", "0", "Jane", "Jane",
                                "Springfield", "2", "30", "55", "-1"},
                               "\r\n")}},
       {},
       Line::kCookedPty,
       {{"TARVELIN_LINE", "stdio"}},
       "\r",
       "",
       "",
       false,
       "Hi Jane Jane|Jane|Springfield|30|24|--------|NO|",
       "||Jane\r\n",  // line 5 "57600" alone has no first word before a blank
       55,
       ""},
      {"inetd: the guest wrapper's DOOR32.SYS, the raw connection on 0, 1 and 2, Enter as CR LF",
       {{"DOOR32.SYS",
         lines({"2", "-1", "115200", "Test BBS", "0", "Guest", "Guest", "10", "60", "1", "1"},
               "\r\n")}},
       {},
       Line::kInetd,
       {{"TARVELIN_LINE", "telnet:stdio"}, {"TARVELIN_CONSOLE", "none"}},
       "\r\n",
       "",
       "",
       true,
       "Hi Guest|Guest||10|24|--------|YES|",
       "|115200|Guest\r\n",
       60,
       ""},
  };
  {
    // The Synchronet socket run again with the fresh DOOR32.SYS beside an earlier caller's
    // EXITINFO.BBS, written three hours before: the same record made in memory, the earlier
    // caller's record left alone.
    Host h = *std::find_if(hosts.begin(), hosts.end(), [](const Host& c) {
      return std::string_view(c.host).starts_with("Synchronet socket");
    });
    h.host = "a fresh DOOR32.SYS beside an earlier caller's EXITINFO.BBS";
    h.files.erase("DORINFO1.DEF");
    h.files["EXITINFO.BBS"] = earlier_exitinfo;
    h.ages = {{"EXITINFO.BBS", 3 * 3600}};
    h.error_output =
        "tarvelin: drop file DOOR32.SYS; EXITINFO.BBS not used, written 10800 s before "
        "DOOR32.SYS\n";
    hosts.push_back(h);
  }
  for (const Host& h : hosts) {
    SCOPED_TRACE(h.host);
    HostNode node(h.files);
    // Every drop file's time from one clock reading, the aged ones that much earlier: a file's
    // own mtime may run ahead of a later time() by part of a second.
    const std::time_t now = std::time(nullptr);
    for (const auto& [name, contents] : h.files) {
      const auto aged = h.ages.find(name);
      const std::time_t at = now - (aged == h.ages.end() ? 0 : aged->second);
      const timespec times[2] = {{at, 0}, {at, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, node.dir.Join("drop/" + name).c_str(), times, 0), 0);
    }
    std::map<std::string, std::string> env = h.env;
    Listener bbs;
    if (h.line == Line::kConnect)
      env["TARVELIN_LINE"] = "tcp:127.0.0.1:" + std::to_string(bbs.port());
    DoorOptions options = node.Options(env);
    options.line = h.line == Line::kSocket      ? CallerLine::kSocket
                   : h.line == Line::kCookedPty ? CallerLine::kPtyStdio
                   : h.line == Line::kInetd     ? CallerLine::kSocketStdio
                                                : CallerLine::kNone;
    options.typed_before_start = h.typed_before;
    const bool telnet =
        h.env.count("TARVELIN_LINE") && h.env.at("TARVELIN_LINE").starts_with("telnet:");
    const std::string start = h.echoed + (telnet ? telnet_offer : "");
    DoorProcess door(options);
    std::vector<std::string> expected;
    std::string received;
    if (h.line == Line::kConnect) {
      TcpCaller caller = TcpCaller::Adopt(bbs.Accept());
      ASSERT_TRUE(caller.connected());
      expected = PlayNameSearch(caller, h.graphics, h.codes_before_minutes, h.codes_after_minutes,
                                h.minutes, h.enter, start);
      EXPECT_EQ(door.Wait(), 0);
      caller.ReadToEnd();
      received = caller.received();
    } else {
      expected = PlayNameSearch(door, h.graphics, h.codes_before_minutes, h.codes_after_minutes,
                                h.minutes, h.enter, start);
      EXPECT_EQ(door.Wait(), 0);
      received = door.received();
    }
    ExpectOneOf(received, expected);
    EXPECT_EQ(door.error_output(), h.error_output);
    node.ExpectDropFilesUntouched();
  }
}

// A descriptor the door opened itself (its signal pipe, the nodelist, the node lock) is never
// taken as the line, whether a wrapper's TARVELIN_LINE or a DOOR32.SYS handle names it: the
// door ends as on a lost carrier, says why, and the shared nodelist is left as it was.
TEST(HostStartTest, TheDoorsOwnDescriptorsAreNeverTheLine) {
  const std::string door32 = "2\r\n5\r\n38400\r\nBBS\r\n1\r\nAl\r\nal\r\n10\r\n60\r\n1\r\n1\r\n";
  struct Case {
    Files files;
    std::map<std::string, std::string> env;
    int fd;
  };
  const Case cases[] = {
      {{{"DOOR32.SYS", door32}}, {}, 5},
      {{{"DORINFO1.DEF", Dorinfo("COM1")}}, {{"TARVELIN_LINE", "fd:4"}}, 4},
      {{{"DORINFO1.DEF", Dorinfo("COM1")}}, {{"TARVELIN_LINE", "fd:5"}}, 5},
      {{{"DORINFO1.DEF", Dorinfo("COM1")}}, {{"TARVELIN_LINE", "telnet:fd:6"}}, 6},
      {{{"DORINFO1.DEF", Dorinfo("COM1")}}, {{"TARVELIN_LINE", "fd:7"}}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fd);
    HostNode node(c.files);
    const std::string nodelist = node.dir.Read("QNL_DAT.BBS");
    DoorProcess door(node.Options(c.env));
    EXPECT_EQ(door.Wait(), 1);
    EXPECT_EQ(door.received(), "");
    EXPECT_EQ(node.dir.Read("QNL_DAT.BBS"), nodelist);
    const std::string line = c.env.empty() ? "fd:5" : c.env.at("TARVELIN_LINE");
    EXPECT_EQ(door.error_output(), "tarvelin: line " + line + ": descriptor " +
                                       std::to_string(c.fd) +
                                       " was not handed to the door (it is one the door opened "
                                       "itself) (exit 1)\n");
  }
  // A descriptor the BBS did hand over but that is a file: refused all the same.
  HostNode node(Files{{"DORINFO1.DEF", Dorinfo("COM1")}});
  DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:1"}}));
  EXPECT_EQ(door.Wait(), 1);
  EXPECT_EQ(door.console_output(), "");
  EXPECT_EQ(door.error_output(),
            "tarvelin: line fd:1: descriptor 1 is a regular file: the line must be a socket, a "
            "terminal or a pipe (exit 1)\n");
}

// A descriptor that cannot be both sides of the line is refused with its reason, as a lost
// carrier, instead of a session that waits for keys that never come: DOOR32.SYS handle 2 (the
// BBS's log pipe as standard error), and a pipe open one way (standard output as fd:1).
TEST(HostStartTest, ALineDescriptorMustBeOpenBothWaysAndNotStandardError) {
  const std::string door32 = "2\r\n2\r\n38400\r\nBBS\r\n1\r\nAl\r\nal\r\n10\r\n60\r\n1\r\n1\r\n";
  struct Case {
    const char* name;
    Files files;
    std::map<std::string, std::string> env;
    bool pipe_as_stderr;  // otherwise as standard output
    std::string reason;
  };
  const Case cases[] = {
      {"DOOR32.SYS handle 2",
       {{"DOOR32.SYS", door32}},
       {},
       true,
       "line fd:2: descriptor 2 is standard error, where the door's messages go: the line must "
       "be another"},
      {"fd:1 a pipe",
       {{"DORINFO1.DEF", Dorinfo("COM1")}},
       {{"TARVELIN_LINE", "fd:1"}},
       false,
       "line fd:1: descriptor 1 is open for writing only: the line must be open for reading and "
       "writing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostNode node(c.files);
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    DoorOptions options = node.Options(c.env);
    (c.pipe_as_stderr ? options.stderr_fd : options.stdout_fd) = pipe_fds[1];
    DoorProcess door(options);
    close(pipe_fds[1]);
    EXPECT_EQ(door.Wait(), 1);
    EXPECT_EQ(door.received(), "");
    std::string piped;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
      piped.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    const std::string end = "tarvelin: " + c.reason + " (exit 1)\n";
    EXPECT_EQ(c.pipe_as_stderr ? piped : door.error_output(), end);
    node.ExpectDropFilesUntouched();
  }
}

// No drop file at all, or only a record: exit 5 before anything reaches the caller.
TEST(HostDropFileTest, NoDropFileEndsWithFive) {
  for (const Files& files : {Files{}, Files{{"EXITINFO.BBS", std::string(476, '\0')}}}) {
    HostNode node(files);
    DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}}));
    EXPECT_EQ(door.Wait(), 5);
    door.ReadToEnd(2000);
    EXPECT_EQ(door.received(), "");
  }
}

// A 476-byte record of zeros but for its screen length.
std::string PlainExitInfo() {
  std::string b(476, '\0');
  b[389] = 24;
  return b;
}

// TARVELIN_CHARSET=utf-8: every byte from 128 up reaches the caller as the UTF-8 form of its
// CP437 character, in display files and nodelist entries alike; control bytes and colour
// sequences as they are.
TEST(CallerTerminalTest, Utf8CallerGetsUtf8) {
  const std::vector<NodelistEntry> list = {System(1, "\xC9\xCD Box BBS", "V\x84xj\x94, Sweden"),
                                           System(2, "Other BBS", "Dallas, TX")};
  HostNode node(Files{{"DORINFO1.DEF", Dorinfo("COM1")}, {"EXITINFO.BBS", PlainExitInfo()}}, list,
                "\xC9\xCD\xCD\xBB V\x84xj\x94\r\n");
  DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}, {"TARVELIN_CHARSET", "utf-8"}}));
  ASSERT_TRUE(StartSearch(door, "xj", "c"));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);

  CallerStream cs(true);
  Banner(cs, "Joe Sysop");
  cs.Raw(CallerStream::Sgr(0, 3, 0));
  cs.Raw("\xC9\xCD\xCD\xBB V\x84xj\x94\r\n");
  StopHint(cs);
  SearchStart(cs, "XJ", "City");
  PageStart(cs);
  ResultLine(cs, list[0]);
  SearchPrompt(cs, "Q");
  Closing(cs);
  // The CP437 stream in the caller's UTF-8, character by character from the PC's table.
  const std::map<char, std::string> utf8 = {{'\x84', "\xC3\xA4"},      // a umlaut
                                            {'\x94', "\xC3\xB6"},      // o umlaut
                                            {'\xC9', "\xE2\x95\x94"},  // double corner
                                            {'\xCD', "\xE2\x95\x90"},  // double line
                                            {'\xBB', "\xE2\x95\x97"}};
  std::string expected;
  for (char c : cs.str()) {
    if (static_cast<unsigned char>(c) < 128) {
      expected += c;
    } else {
      ASSERT_EQ(utf8.count(c), 1u) << static_cast<int>(static_cast<unsigned char>(c));
      expected += utf8.at(c);
    }
  }
  EXPECT_EQ(door.received(), expected);
}

// Every clear screen of a caller with graphics is erase-display and cursor-home: an xterm-like
// terminal leaves the cursor where it was on erase-display alone. Without graphics, a form
// feed. Written out here rather than through the stream builder.
TEST(CallerTerminalTest, ClearScreenHomesTheCursor) {
  for (const bool graphics : {true, false}) {
    SCOPED_TRACE(graphics);
    HostNode node(Files{{"DORINFO1.DEF",
                         Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", graphics ? "1" : "0")},
                        {"EXITINFO.BBS", PlainExitInfo()}},
                  kList, "");
    DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}}));
    ASSERT_TRUE(door.WaitFor(graphics ? kPromptEnd : "for Help) "));
    door.Send("bbs\r");
    ASSERT_TRUE(door.WaitFor(graphics ? kMenuEnd : "]uit : "));
    door.Send("a");
    ASSERT_TRUE(door.WaitFor(graphics ? kPromptEnd : "for Help) "));
    EXPECT_EQ(door.Quit(), 0);
    const std::string& got = door.received();
    if (graphics) {
      // The first clear comes after the start-up colour, so the terminal erases in black.
      EXPECT_TRUE(got.starts_with("\x1b[0;1;37;40m\x1b[2J\x1b[H\x1b[0;1;35;40mTarvelin v1.41"))
          << got;
      EXPECT_NE(got.find("Searching\x1b[0;1;37;40m\x1b[2J\x1b[H\x1b[0;1;37;44m  Node"),
                std::string::npos)
          << got;
    } else {
      EXPECT_TRUE(got.starts_with("\fTarvelin v1.41")) << got;
      EXPECT_NE(got.find("Searching\f  Node"), std::string::npos) << got;
    }
  }
}

// Today's most common rate, 33600, and 57600 are above the signed 16-bit range of the record's
// Baud: shown as themselves, and a Baud search finds them.
TEST(CallerTerminalTest, RatesAboveThirtyTwoThousandShownAndFound) {
  const std::vector<NodelistEntry> list = {System(1, "Fast BBS", "Dallas, TX", 33600),
                                           System(2, "Slow BBS", "Dallas, TX", 2400),
                                           System(3, "Faster BBS", "Dallas, TX", 57600)};
  HostNode node(Files{{"DORINFO1.DEF", Dorinfo("COM1")}, {"EXITINFO.BBS", PlainExitInfo()}}, list,
                "");
  DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}}));
  CallerStream cs(true);
  Banner(cs, "Joe Sysop");
  BuiltInInstructions(cs);
  StopHint(cs);
  for (const auto& [typed, found] : {std::pair{"33600", 0}, std::pair{"576", 2}}) {
    ASSERT_TRUE(StartSearch(door, typed, "b"));
    SearchStart(cs, typed, "Baud");
    PageStart(cs);
    ResultLine(cs, list[static_cast<std::size_t>(found)]);
  }
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(door.received(), cs.str());
  EXPECT_NE(door.received().find("\x1b[0;1;37;40m33600\x1b[0;0;30;40m "), std::string::npos)
      << "the rate in the result line's baud colour";
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

// A DOOR32.SYS of a telnet caller on descriptor 3 for the node, CR LF line ends.
std::string Door32ForNode(int node) {
  std::string text;
  for (const std::string& line :
       {std::string("2"), std::string("3"), std::string("115200"), std::string("MY BBS"),
        std::string("7"), std::string("Joe Caller"), std::string("Joe"), std::string("50"),
        std::string("45"), std::string("1"), std::to_string(node)})
    text += line + "\r\n";
  return text;
}

// One door directory with one TARVELIN.CFG serving nodes 2 and 3 through TARVELIN_DROP (line 2
// names a directory that does not exist: the variable wins), as hosts name each node's
// drop-file directory. Both callers are served at once; each node's lock is in its own
// drop-file directory, so a third door on node 2 is refused (exit 5) with nothing sent; the
// log names each node by its DOOR32.SYS.
struct SharedDoorDir {
  SharedDoorDir() {
    dir.Write("TARVELIN.CFG", Cfg("/nonexistent/drop/"));
    dir.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(kList));
    for (int n : {2, 3}) {
      dir.MakeDir("node" + std::to_string(n));
      dir.Write("node" + std::to_string(n) + "/door32.sys", Door32ForNode(n));
    }
  }
  DoorOptions Options(int node) const {
    DoorOptions o;
    o.directory = dir.path();
    o.set_line_env = false;  // the drop file names the line: handle 3
    o.env = {{"TARVELIN_DROP", dir.Join("node" + std::to_string(node) + "/")},
             {"TARVELIN_LOG", dir.Join("door.log")}};
    return o;
  }
  TempDir dir;
};

TEST(HostStartTest, OneConfigurationServesEveryNodeThroughTarvelinDrop) {
  SharedDoorDir shared;
  DoorProcess node2(shared.Options(2));
  DoorProcess node3(shared.Options(3));
  ASSERT_TRUE(node2.WaitFor(kPromptEnd)) << node2.error_output();
  ASSERT_TRUE(node3.WaitFor(kPromptEnd)) << node3.error_output();
  EXPECT_TRUE(shared.dir.Exists("node2/.tarvelin.lock"));
  EXPECT_TRUE(shared.dir.Exists("node3/.tarvelin.lock"));
  EXPECT_FALSE(shared.dir.Exists(".tarvelin.lock"));
  {
    DoorProcess busy(shared.Options(2));
    EXPECT_EQ(busy.Wait(), 5);
    busy.ReadToEnd(500);
    EXPECT_EQ(busy.received(), "");
  }
  EXPECT_EQ(node2.Quit(), 0);
  EXPECT_EQ(node3.Quit(), 0);
  const std::string log = shared.dir.Read("door.log");
  for (const pid_t pid : {node2.pid(), node3.pid()}) {
    const std::string node = pid == node2.pid() ? "2" : "3";
    const std::string who = " node " + node + " pid " + std::to_string(pid) + ": ";
    EXPECT_NE(
        log.find(who + "start: search mode, caller \"Joe Caller\", port COM1 (\"115200 BAUD\")\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find(who + "end: exit 0, normal end\n"), std::string::npos) << log;
  }
}

// A start-up failure where the drop file names the caller's line (no TARVELIN_LINE): the caller
// gets the one line and the door ends with the failed open's number; with TARVELIN_DROP the
// drop file is found even when TARVELIN.CFG is what is missing. A busy node's caller is another
// door's: nothing is sent there.
TEST(HostStartTest, AStartUpFailureReachesTheCallerTheDropFileNames) {
  const struct {
    const char* name;
    const char* missing;
  } cases[] = {{"no nodelist", "QNL_DAT.BBS"}, {"no configuration", "TARVELIN.CFG"}};
  for (const auto& c : cases)
    for (const bool line_named : {false, true}) {
      SCOPED_TRACE(line_named ? "TARVELIN_LINE names the line" : "the drop file names the line");
      SharedDoorDir shared;
      unlink(shared.dir.Join(c.missing).c_str());
      DoorOptions o = shared.Options(3);
      // A socket-mode host names the line itself; the drop file still names the node.
      if (line_named) o.env["TARVELIN_LINE"] = "fd:3";
      DoorProcess door(o);
      ASSERT_TRUE(door.WaitFor(kSearchUnavailable)) << c.name << door.error_output();
      door.Send("x");
      EXPECT_EQ(door.Wait(), 2) << c.name;
      EXPECT_EQ(door.received(), kSearchUnavailable) << c.name;
      const std::string log = shared.dir.Read("door.log");
      // The end line names the node that the drop file read for the caller's line gives.
      EXPECT_NE(log.find(" node 3 pid " + std::to_string(door.pid()) + ": end: exit 2, "),
                std::string::npos)
          << log;
    }
  SharedDoorDir shared;
  unlink(shared.dir.Join("QNL_DAT.BBS").c_str());
  DoorProcess first(shared.Options(2));
  ASSERT_TRUE(first.WaitFor(kSearchUnavailable));
  DoorProcess second(shared.Options(2));  // node 2's lock is held by the first
  EXPECT_EQ(second.Wait(), 2);
  second.ReadToEnd(500);
  EXPECT_EQ(second.received(), "");
  first.Send("x");
  EXPECT_EQ(first.Wait(), 2);
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

// A host's shipped wrapper installed into a test tree: the host's root (/sbbs, /wwiv, ...) and
// the door's path replaced by the test's, every other line as shipped.
std::string InstallWrapper(const TempDir& dir, const std::string& shipped,
                           const std::string& host_root, const std::string& installed) {
  std::string text =
      ReadWholeFile(std::string(TARVELIN_SOURCE_DIR) + "/contrib/" + shipped).value_or("");
  EXPECT_FALSE(text.empty()) << shipped;
  auto replace_all = [&text](const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to), at += to.size();
  };
  // The door from a copy in the test tree: a wrapper may name it unquoted, and the build tree's
  // path may hold blanks.
  const std::string door = dir.Join("bin/tarvelin");
  if (!dir.Exists("bin/tarvelin")) {
    dir.MakeDir("bin");
    std::filesystem::copy_file(TARVELIN_BINARY, door);
  }
  replace_all("/usr/bin/tarvelin", door);
  replace_all(host_root + "/", dir.Join(host_root.substr(1) + "/"));
  dir.Write(installed, text, 0755);
  return dir.Join(installed);
}

// A Synchronet tree: one door directory /sbbs/xtrn/tarvelin with one TARVELIN.CFG (its line 2
// names no real directory: the wrapper's TARVELIN_DROP wins), nodes 2 and 3 with their drop
// files in temp/ as Synchronet writes them (DORINFO1.DEF with LF line ends, EXITINFO.BBS).
struct SynchronetTree {
  SynchronetTree() {
    for (const char* d : {"sbbs", "sbbs/xtrn", "sbbs/xtrn/tarvelin", "sbbs/data", "sbbs/data/logs"})
      dir.MakeDir(d);
    dir.Write("sbbs/xtrn/tarvelin/TARVELIN.CFG",
              Cfg("/nonexistent/", dir.Join("sbbs/xtrn/tarvelin/")));
    dir.Write("sbbs/xtrn/tarvelin/QNL_DAT.BBS", nodelist::EncodeNodelist(kList));
    dir.Write("sbbs/xtrn/tarvelin/visitors.txt", "Test Caller\t1:900/3\n");
    run = InstallWrapper(dir, "synchronet/run", "/sbbs", "sbbs/xtrn/tarvelin/run");
    visit = InstallWrapper(dir, "synchronet/visit", "/sbbs", "sbbs/xtrn/tarvelin/visit");
    for (int n : {2, 3}) {
      const std::string node = "sbbs/node" + std::to_string(n);
      dir.MakeDir(node);
      dir.MakeDir(node + "/temp");
      dir.Write(node + "/temp/DORINFO1.DEF", Dorinfo("COM1", "TEST", "CALLER", "TESTVILLE, TS", "1",
                                                     "20", "50", "38400 BAUD,N,8,1", "\n"));
      dir.Write(node + "/temp/EXITINFO.BBS", std::string(476, '\0'));
    }
  }
  DoorOptions Options(const std::string& program, int node, std::vector<std::string> args = {}) {
    DoorOptions o;
    o.directory = dir.Join("sbbs/xtrn/tarvelin");
    o.program = program;
    o.args = std::move(args);
    o.line = CallerLine::kPtyStdio;
    o.set_line_env = false;  // the wrapper names the line
    o.env = {{"SBBSNODE", dir.Join("sbbs/node" + std::to_string(node) + "/")},
             {"SBBSNNUM", std::to_string(node)}};
    return o;
  }
  std::string Log() const { return dir.Read("sbbs/data/logs/tarvelin.log"); }
  TempDir dir;
  std::string run, visit;
};

// The shipped Synchronet wrappers, run as Synchronet runs them (SBBSNODE, SBBSNNUM, the caller
// on a pty as standard input and output): two nodes from one TARVELIN.CFG; a start-up failure
// reaches the caller as the door's one line and leaves standard error (which Synchronet hands to
// the caller under Standard I/O) empty; the visitor wrapper on a node without DORINFO1.DEF says
// so in the log, exit 5, nothing sent and nothing on standard error.
TEST(HostWrapperTest, SynchronetWrappersServeEveryNodeAndKeepStandardErrorOffTheCaller) {
  SynchronetTree sbbs;
  {
    DoorProcess node2(sbbs.Options(sbbs.run, 2));
    DoorProcess node3(sbbs.Options(sbbs.run, 3));
    ASSERT_TRUE(node2.WaitFor(kPromptEnd)) << node2.error_output();
    ASSERT_TRUE(node3.WaitFor(kPromptEnd)) << node3.error_output();
    EXPECT_TRUE(sbbs.dir.Exists("sbbs/node2/temp/.tarvelin.lock"));
    EXPECT_TRUE(sbbs.dir.Exists("sbbs/node3/temp/.tarvelin.lock"));
    EXPECT_EQ(node2.Quit(), 0);
    EXPECT_EQ(node3.Quit(), 0);
    EXPECT_EQ(node2.error_output(), "");
  }
  const std::string log = sbbs.Log();
  EXPECT_NE(log.find(": start: search mode, caller \"TEST CALLER\""), std::string::npos) << log;

  // The nodelist gone: the caller's one line, exit 2, and standard error empty.
  unlink(sbbs.dir.Join("sbbs/xtrn/tarvelin/QNL_DAT.BBS").c_str());
  DoorProcess failing(sbbs.Options(sbbs.run, 2));
  ASSERT_TRUE(failing.WaitFor(kSearchUnavailable)) << failing.error_output();
  failing.Send("x");
  EXPECT_EQ(failing.Wait(), 2);
  EXPECT_EQ(failing.received(), kSearchUnavailable);
  EXPECT_EQ(failing.error_output(), "");
  // Named as the session's lines name it: DORINFO1.DEF names no node, line 4 says 1.
  EXPECT_NE(sbbs.Log().find(" node 1 pid " + std::to_string(failing.pid()) +
                            ": end: exit 2, cannot open the nodelist " +
                            sbbs.dir.Join("sbbs/xtrn/tarvelin/QNL_DAT.BBS")),
            std::string::npos)
      << sbbs.Log();

  // The visitor wrapper on a node whose drop file is missing.
  unlink(sbbs.dir.Join("sbbs/node3/temp/DORINFO1.DEF").c_str());
  DoorProcess visit(sbbs.Options(sbbs.visit, 3));
  EXPECT_EQ(visit.Wait(), 5);
  visit.ReadToEnd(300);
  EXPECT_EQ(visit.received(), "");
  EXPECT_EQ(visit.error_output(), "");
  const std::string dorinfo = sbbs.dir.Join("sbbs/node3/temp/DORINFO1.DEF");
  EXPECT_NE(sbbs.Log().find(" node 3 pid " + std::to_string(visit.pid()) + ": visit: cannot read " +
                            dorinfo),
            std::string::npos)
      << sbbs.Log();
}

// The Synchronet search wrapper's standard error reaches syslog even when it is the last thing
// written: the wrapper leads its own session on the caller's pty, as under Synchronet, so the
// kernel hangs up its process group when it ends. The stand-in logger reads only once the
// wrapper has ended, as a logger that has not yet been scheduled would; an exec of a door that
// is not there is the line that must not be lost.
TEST(HostWrapperTest, SynchronetRunKeepsItsLastStandardErrorLineForSyslog) {
  SynchronetTree sbbs;
  const std::string logged = sbbs.dir.Join("syslog.txt");
  sbbs.dir.MakeDir("fakebin");
  sbbs.dir.Write("fakebin/logger",
                 "#!/bin/sh\n"
                 "if [ $# -gt 4 ]; then shift 5; printf '%s\\n' \"$*\" >>'" +
                     logged +
                     "'; exit 0; fi\n"
                     "while kill -0 \"$PPID\" 2>/dev/null; do sleep 0.01; done\n"
                     "cat >>'" +
                     logged + "'\n",
                 0755);
  unlink(sbbs.dir.Join("bin/tarvelin").c_str());
  DoorOptions o = sbbs.Options(sbbs.run, 2);
  o.env["PATH"] = sbbs.dir.Join("fakebin") + ":/usr/bin:/bin";
  DoorProcess door(o);
  EXPECT_EQ(door.Wait(), 127);
  door.ReadToEnd(300);
  EXPECT_EQ(door.received(), "");
  EXPECT_EQ(door.error_output(), "");
  // The shell's own words: "RUN: LINE: exec: DOOR: not found", one line.
  const std::string tail = ": exec: " + sbbs.dir.Join("bin/tarvelin") + ": not found\n";
  const auto complete = [&](const std::string& t) {
    return t.size() > tail.size() && t.ends_with(tail);
  };
  std::string text;
  for (int waited = 0; waited < 10000 && !complete(text); waited += 20) {
    text = sbbs.dir.Exists("syslog.txt") ? sbbs.dir.Read("syslog.txt") : "";
    if (!complete(text)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(complete(text)) << text;
  EXPECT_TRUE(text.starts_with(sbbs.run + ": ")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// Each host wrapper's own failures (its door directory missing, a wrong command line) end with
// a non-zero code and one line in the log, and leave the caller and standard error empty.
TEST(HostWrapperTest, AWrappersOwnFailuresGoToTheLog) {
  const struct {
    const char* shipped;
    const char* root;
    const char* door_dir;  // under root
    const char* log;       // under the test tree
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* logged;
  } cases[] = {
      {"synchronet/run",
       "/sbbs",
       "xtrn/tarvelin",
       "sbbs/data/logs/tarvelin.log",
       {},
       {{"SBBSNODE", "/nonexistent/node1/"}},
       "run: cannot enter @/sbbs/xtrn/tarvelin"},
      {"synchronet/run",
       "/sbbs",
       "xtrn/tarvelin",
       "sbbs/data/logs/tarvelin.log",
       {},
       {},
       "run: SBBSNODE is not set: start me from Synchronet"},
      {"wwiv/run",
       "/wwiv",
       "doors/tarvelin",
       "wwiv/doors/tarvelin/tarvelin.log",
       {"2", "4"},
       {},
       "run: usage: run NODE FD TEMP_DIR (%N %H %I), got: 2 4"},
      {"enigma/run-socket",
       "/enigma",
       "doors/tarvelin",
       "enigma/doors/tarvelin/tarvelin.log",
       {"x", "1"},
       {},
       "run-socket: usage: run-socket NODE PORT DROP_DIR"},
      {"magicka/run",
       "/magicka",
       "doors/tarvelin",
       "magicka/logs/tarvelin.log",
       {"1", "5"},
       {},
       "run: cannot enter @/magicka/doors/tarvelin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shipped);
    TempDir dir;
    const std::string root = std::string(c.root).substr(1);
    dir.MakeDir(root);
    // Only the log's directory: the door directory is missing unless the log is in it.
    std::string log_dir = std::string(c.log).substr(0, std::string(c.log).rfind('/'));
    std::string made;
    for (std::size_t at = 0; at != std::string::npos;) {
      at = log_dir.find('/', at + 1);
      made = log_dir.substr(0, at);
      if (!dir.Exists(made)) dir.MakeDir(made);
    }
    const std::string program = InstallWrapper(dir, c.shipped, c.root, root + "/wrapper");
    DoorOptions o;
    o.directory = dir.path();
    o.program = program;
    o.args = c.args;
    o.line = CallerLine::kPtyStdio;
    o.set_line_env = false;
    o.env = c.env;
    DoorProcess door(o);
    EXPECT_NE(door.Wait(), 0);
    door.ReadToEnd(300);
    EXPECT_EQ(door.received(), "");
    EXPECT_EQ(door.error_output(), "");
    std::string logged = c.logged;
    if (const std::size_t at = logged.find('@'); at != std::string::npos)
      logged.replace(at, 1, dir.path());
    const std::string text = dir.Exists(c.log) ? dir.Read(c.log) : "";
    EXPECT_NE(text.find(" pid "), std::string::npos) << text;
    EXPECT_NE(text.find(": " + logged), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

// A logger first on the PATH (logger/logger in dir) that writes to dir/syslog in place of
// syslog, and slowly, as on a loaded machine: a second over each line it reads.
void WriteSlowLogger(const TempDir& dir) {
  const std::string syslog = dir.Join("syslog");
  dir.Write("logger/logger",
            "#!/bin/sh\n"
            "while [ $# -gt 0 ]; do case $1 in -t | -p) shift 2 ;; --) shift; break ;; "
            "*) break ;; esac; done\n"
            "if [ $# -gt 0 ]; then printf '%s\\n' \"$*\" >>'" +
                syslog +
                "'; exit; fi\n"
                "while IFS= read -r line; do sleep 1; printf '%s\\n' \"$line\" >>'" +
                syslog + "'; done\n",
            0755);
}

// What the slow logger wrote, once it is the expected text or 10 s have passed.
std::string SyslogOnceWritten(const TempDir& dir, const std::string& expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto written = [&] { return dir.Exists("syslog") ? dir.Read("syslog") : ""; };
  while (written() != expected && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return written();
}

// ENiGMA starts the wrapper as the leader of a pty session, and the door that the wrapper
// becomes writes why it ended as its last act: ending, it hangs up that terminal, and the
// logger the wrapper started on it must still pass that line on. The logger here (first on
// the PATH, writing to a file in place of syslog) is slow, as on a loaded machine: it takes a
// second over each line.
TEST(HostWrapperTest, EnigmasDoorsLastLineReachesSyslogAfterItsPtyHangsUp) {
  TempDir dir;
  for (const char* d : {"enigma", "enigma/doors", "enigma/doors/tarvelin", "enigma/drop",
                        "enigma/drop/node1", "logger"})
    dir.MakeDir(d);
  dir.Write("enigma/doors/tarvelin/TARVELIN.CFG",
            Cfg("/nonexistent/", dir.Join("enigma/doors/tarvelin/")));
  dir.Write("enigma/drop/node1/door32.sys",
            "2\r\n-1\r\n115200\r\nMy BBS\r\n7\r\nJane Q Caller\r\njaneq\r\n30\r\n55\r\n"
            "1\r\n1\r\n");
  WriteSlowLogger(dir);
  const std::string program =
      InstallWrapper(dir, "enigma/run-socket", "/enigma", "enigma/doors/tarvelin/run-socket");
  Listener bbs;
  ASSERT_GT(bbs.port(), 0);
  DoorOptions o;
  o.directory = dir.Join("enigma/doors/tarvelin");
  o.program = program;
  o.args = {"1", std::to_string(bbs.port()), dir.Join("enigma/drop/node1")};
  o.line = CallerLine::kPtyStdio;
  o.set_line_env = false;
  o.env = {{"PATH", dir.Join("logger") + ":/usr/bin:/bin"}};
  DoorProcess door(o);
  TcpCaller caller = TcpCaller::Adopt(bbs.Accept());
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.WaitFor(kSearchUnavailable));
  caller.Send("x");
  EXPECT_EQ(door.Wait(), 2);
  const std::string expected = "tarvelin: cannot open the nodelist " +
                               dir.Join("enigma/doors/tarvelin/QNL_DAT.BBS") +
                               ": No such file or directory (exit 2)\n";
  EXPECT_EQ(SyslogOnceWritten(dir, expected), expected);
}

// Magicka in stdio mode starts its wrapper on a pty whose session the door then leads, as
// ENiGMA does: the door's last line reaches syslog after the pty hangs up.
TEST(HostWrapperTest, MagickasDoorsLastLineReachesSyslogAfterItsPtyHangsUp) {
  TempDir dir;
  for (const char* d : {"magicka", "magicka/doors", "magicka/doors/tarvelin", "magicka/logs",
                        "magicka/node1", "logger"})
    dir.MakeDir(d);
  dir.Write("magicka/doors/tarvelin/TARVELIN.CFG",
            Cfg("/nonexistent/", dir.Join("magicka/doors/tarvelin/")));
  dir.Write("magicka/node1/door32.sys",
            "0\r\n0\r\n115200\r\nMy BBS\r\n7\r\nJane Q Caller\r\njaneq\r\n30\r\n55\r\n"
            "1\r\n1\r\n");
  WriteSlowLogger(dir);
  DoorOptions o;
  o.directory = dir.path();
  o.program = InstallWrapper(dir, "magicka/run", "/magicka", "magicka/doors/tarvelin/run");
  o.args = {"1", "5"};
  o.line = CallerLine::kPtyStdio;
  o.set_line_env = false;
  o.env = {{"PATH", dir.Join("logger") + ":/usr/bin:/bin"}};
  DoorProcess door(o);
  ASSERT_TRUE(door.WaitFor(kSearchUnavailable)) << door.error_output();
  door.Send("x");
  EXPECT_EQ(door.Wait(), 2);
  const std::string expected = "tarvelin: cannot open the nodelist " +
                               dir.Join("magicka/doors/tarvelin/QNL_DAT.BBS") +
                               ": No such file or directory (exit 2)\n";
  EXPECT_EQ(SyslogOnceWritten(dir, expected), expected);
}

}  // namespace
}  // namespace tarvelin::testing

namespace tarvelin::testing {
namespace {

// WWIV's files on instance 7: dorinfo1.def is used (line 4 of TARVELIN.CFG says 1 on every
// instance), and the log names the node as WWIV's door32.sys beside it does.
TEST(HostStartTest, TheLogNamesTheNodeTheDropFilesGive) {
  const Files files = {
      {"dorinfo1.def",
       Dorinfo("COM1", "JOHN", "SMITH", "DALLAS, TX", "1", "100", "45", "38400 BAUD,N,8,1")},
      {"door32.sys", "0\n3\n38400\nWWIV 5.9.0\n1\nJohn Smith\nJOHN\n100\n2700\n1\n7\n"}};
  HostNode node(files);
  TempDir logs;
  DoorProcess door(node.Options({{"TARVELIN_LINE", "fd:3"}, {"TARVELIN_LOG", logs.Join("log")}}));
  ASSERT_TRUE(door.WaitFor(kPromptEnd));
  EXPECT_EQ(door.Quit(), 0);
  const std::string log = logs.Read("log");
  const std::string who = " node 7 pid " + std::to_string(door.pid()) + ": ";
  EXPECT_NE(log.find(who + "start: search mode, caller \"JOHN SMITH\""), std::string::npos) << log;
  EXPECT_NE(log.find(who + "end: exit 0, normal end\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace tarvelin::testing
