// The recipes for a plain telnet listener with no BBS in front, as shipped under contrib/: a
// private xinetd instance on a free loopback port, with the shipped service file (paths, port
// and user set for the test) and the shipped guest wrapper, which writes a DOOR32.SYS for the
// caller and runs the door on the connection; and the systemd units, checked by
// systemd-analyze where it is installed. Skipped, with the reason, where the daemon cannot run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/door_process.h"
#include "e2e/tcp_caller.h"
#include "nodelist/nodelist.h"
#include "platform/clock.h"
#include "support/caller_stream.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {
namespace {

using nodelist::NodelistEntry;

std::string Slurp(const std::string& path) {
  return ReadWholeFile(path).value_or("");
}

// A program found on the PATH or in the system directories daemons are installed to.
std::string FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The shipped service file with the given attributes set to the test's values and a bind to
// loopback added; every other line as shipped.
std::string XinetdService(const std::string& shipped,
                          const std::map<std::string, std::string>& set) {
  std::stringstream in(shipped);
  std::string out;
  const std::regex attribute(R"(^\s*(\w+)\s*=.*$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, attribute) && set.count(m[1].str())) {
      const std::string key = m[1].str();  // m points into line, which is replaced here
      line = "\t" + key + " = " + set.at(key);
      if (key == "port") line += "\n\tbind = 127.0.0.1";
    }
    out += line + "\n";
  }
  return out;
}

// A private xinetd: its own configuration and log, in the foreground, ended with the test.
class Xinetd {
 public:
  Xinetd(const std::string& program, const std::string& dir, const std::string& config) {
    config_path_ = dir + "/xinetd.conf";
    log_path_ = dir + "/xinetd.log";
    std::ofstream(config_path_) << config;
    pid_ = fork();
    if (pid_ == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl(program.c_str(), program.c_str(), "-dontfork", "-filelog", log_path_.c_str(), "-f",
            config_path_.c_str(), "-pidfile", (dir + "/xinetd.pid").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Xinetd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the service is listening (xinetd logs it); false when xinetd gave up.
  bool Started(int timeout_ms = 10000) {
    const std::int64_t deadline = platform::MonotonicMs() + timeout_ms;
    while (platform::MonotonicMs() < deadline) {
      if (log().find("Started working: 1 available service") != std::string::npos) return true;
      if (log().find("Started working: 0 available services") != std::string::npos) return false;
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      usleep(20000);
    }
    return false;
  }
  std::string log() const { return Slurp(log_path_); }

 private:
  pid_t pid_ = -1;
  std::string config_path_, log_path_;
};

NodelistEntry System(std::int16_t node, std::string name) {
  NodelistEntry e;
  e.zone = 1;
  e.net = 900;
  e.node = node;
  e.name = std::move(name);
  e.city = "Dallas, TX";
  e.phone = "1-555-" + std::to_string(1000 + node);
  e.baud = 33600;
  return e;
}

TEST(ListenerRecipeTest, XinetdServesAGuestCallerThroughTheShippedWrapper) {
  const std::string xinetd = FindProgram("xinetd");
  if (xinetd.empty()) GTEST_SKIP() << "xinetd is not installed (scripts/bootstrap installs it)";
  const std::vector<NodelistEntry> list = {System(1, "Harbor BBS"), System(2, "Quiet Node"),
                                           System(3, "Lighthouse BBS")};
  TempDir dir;
  // The shipped layout: one door directory with the one TARVELIN.CFG, node directories in it.
  dir.MakeDir("guest");
  dir.MakeDir("guest/node1");
  dir.MakeDir("guest/node2");
  dir.Write("guest/TARVELIN.CFG", Cfg("/nonexistent/drop/", dir.Join("guest/")));
  dir.Write("guest/QNL_DAT.BBS", nodelist::EncodeNodelist(list));
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  // The wrapper and the door from copies in the test's directory: xinetd takes a blank in
  // server or env as the end of the value, and the checkout's path may hold blanks.
  std::filesystem::copy_file(std::string(TARVELIN_SOURCE_DIR) + "/contrib/tarvelin-guest",
                             dir.Join("tarvelin-guest"));
  std::filesystem::copy_file(TARVELIN_BINARY, dir.Join("tarvelin"));

  const std::string shipped =
      Slurp(std::string(TARVELIN_SOURCE_DIR) + "/contrib/xinetd.d/tarvelin");
  ASSERT_NE(shipped.find("service tarvelin"), std::string::npos);
  // A free port may be taken by someone else before xinetd binds it: try a few.
  int port = -1;
  std::unique_ptr<Xinetd> daemon;
  for (int attempt = 0; attempt < 3 && !daemon; ++attempt) {
    port = FreeLoopbackPort();
    const std::string config =
        "defaults\n{\n\tlog_type = FILE " + dir.Join("service.log") + "\n}\n" +
        XinetdService(shipped, {{"port", std::to_string(port)},
                                {"user", me->pw_name},
                                {"server", dir.Join("tarvelin-guest")},
                                {"server_args", dir.Join("guest") + " node1 node2"},
                                {"env", "TARVELIN_LOG=" + dir.Join("tarvelin.log") +
                                            " TARVELIN_DOOR=" + dir.Join("tarvelin")}});
    auto started = std::make_unique<Xinetd>(xinetd, dir.path(), config);
    if (started->Started()) daemon = std::move(started);
  }
  if (!daemon)
    GTEST_SKIP() << "xinetd cannot run here; its log:\n" << Slurp(dir.Join("xinetd.log"));

  TcpCaller caller(port);
  ASSERT_TRUE(caller.connected());
  ASSERT_TRUE(caller.WaitFor(kPromptEnd)) << caller.received();
  caller.Send("bbs\r\n");  // Enter as a telnet client sends it: CR LF, taken as CR
  ASSERT_TRUE(caller.WaitFor(kMenuEnd));
  caller.Send("a");
  ASSERT_TRUE(caller.WaitFor(kPromptEnd));
  caller.Send("q\r\n");
  ASSERT_TRUE(caller.ReadToEnd());

  // The door's telnet offer (WILL ECHO, WILL SUPPRESS-GO-AHEAD), then the guest's session: ANSI
  // as the wrapper's DOOR32.SYS says.
  CallerStream cs(true);
  cs.Raw("\xFF\xFB\x01\xFF\xFB\x03");
  Opening(cs);
  SearchStart(cs, "BBS", "Name");
  PageStart(cs);
  ResultLine(cs, list[0]);
  ResultLine(cs, list[2]);
  SearchPrompt(cs, "Q");
  Closing(cs);
  EXPECT_EQ(caller.received(), cs.str());
  // The guest's drop file, and nothing else: no EXITINFO.BBS is written for such a caller.
  EXPECT_EQ(dir.Read("guest/node1/DOOR32.SYS"),
            "2\r\n-1\r\n115200\r\nTest BBS\r\n0\r\nGuest\r\nGuest\r\n10\r\n30\r\n1\r\n1\r\n");
  EXPECT_FALSE(dir.Exists("guest/node1/EXITINFO.BBS"));
  EXPECT_FALSE(dir.Exists("guest/node2/DOOR32.SYS"));  // the first node was free
  // The log the shipped service names got the session.
  EXPECT_NE(Slurp(dir.Join("tarvelin.log")).find("end: exit 0, normal end"), std::string::npos);
}

TEST(ListenerRecipeTest, SystemdUnitsVerify) {
  const std::string analyze = FindProgram("systemd-analyze");
  if (analyze.empty()) GTEST_SKIP() << "systemd-analyze is not installed";
  TempDir dir;
  // The shipped units with the test's paths (verify wants the programs to exist) and user.
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  const std::string source = TARVELIN_SOURCE_DIR;
  std::string service = Slurp(source + "/contrib/systemd/tarvelin@.service");
  // A copy of the wrapper in the test's directory: ExecStart would split a checkout's path
  // that holds blanks.
  std::filesystem::copy_file(source + "/contrib/tarvelin-guest", dir.Join("tarvelin-guest"));
  service = std::regex_replace(service, std::regex("/usr/bin/tarvelin-guest"),
                               dir.Join("tarvelin-guest"));
  service =
      std::regex_replace(service, std::regex("User=tarvelin"), std::string("User=") + me->pw_name);
  dir.Write("tarvelin@.service", service);
  dir.Write("tarvelin.socket", Slurp(source + "/contrib/systemd/tarvelin.socket"));
  const std::string out = dir.Join("verify.out");
  const std::string command = "cd '" + dir.path() + "' && SYSTEMD_LOG_LEVEL=warning '" + analyze +
                              "' verify --man=no ./tarvelin.socket ./tarvelin@.service >'" + out +
                              "' 2>&1";
  const int rc = std::system(command.c_str());
  const std::string said = Slurp(out);
  if (rc != 0 && said.find("tarvelin") == std::string::npos)
    GTEST_SKIP() << "systemd-analyze cannot verify here:\n" << said;
  EXPECT_EQ(rc, 0) << said;
  EXPECT_EQ(said.find("tarvelin"), std::string::npos) << said;
}

// The shipped examples as a sysop installs them from the package: programs in /usr/bin, one
// account for the door and the weekly compile, and a log named wherever the door is started.
TEST(ListenerRecipeTest, ExamplesMatchThePackageAndEachOther) {
  const std::string contrib = std::string(TARVELIN_SOURCE_DIR) + "/contrib/";
  const std::vector<std::string> starts_the_door = {
      "inetd.conf.tarvelin", "xinetd.d/tarvelin", "systemd/tarvelin@.service", "synchronet/run",
      "magicka/run",         "wwiv/run",          "enigma/run-socket"};
  for (const auto& name : starts_the_door) {
    const std::string text = Slurp(contrib + name);
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_NE(text.find("TARVELIN_LOG="), std::string::npos) << name << " sets no TARVELIN_LOG";
  }
  for (const auto& name :
       {"inetd.conf.tarvelin", "xinetd.d/tarvelin", "systemd/tarvelin@.service",
        "cron.d/tarvelin-nodelist", "tarvelin-nodelist.service", "tarvelin-guest", "synchronet/run",
        "magicka/run", "wwiv/run", "enigma/run-socket"}) {
    const std::string text = Slurp(contrib + name);
    EXPECT_EQ(text.find("/usr/local/"), std::string::npos) << name << " names /usr/local";
    // Every program an example names is one the package installs.
    static const std::regex program_path(R"(/usr/bin/(tarvelin[-a-z]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), program_path);
         it != std::sregex_iterator(); ++it) {
      const std::string program = (*it)[1];
      EXPECT_TRUE(program == "tarvelin" || program == "tarvelin-nlc" || program == "tarvelin-guest")
          << name << ": " << program;
    }
  }
  // The account of each listener example and of the weekly compile.
  const std::map<std::string, std::regex> account = {
      {"inetd.conf.tarvelin", std::regex(R"(\n2323\s+stream\s+tcp\s+nowait\s+(\S+)\s)")},
      {"xinetd.d/tarvelin", std::regex(R"(\n\s*user\s*=\s*(\S+))")},
      {"systemd/tarvelin@.service", std::regex(R"(\nUser=(\S+))")},
      {"cron.d/tarvelin-nodelist", std::regex(R"(\n30 4 \* \* 6\s+(\S+)\s)")},
      {"tarvelin-nodelist.service", std::regex(R"(\nUser=(\S+))")},
  };
  std::set<std::string> accounts;
  for (const auto& [name, pattern] : account) {
    const std::string text = Slurp(contrib + name);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, pattern)) << name;
    accounts.insert(m[1]);
  }
  // Debian's cron reads only /etc/cron.d files whose names are letters, digits, "_" and "-"
  // (no dot): every file shipped for it is named so.
  for (const auto& entry : std::filesystem::directory_iterator(contrib + "cron.d")) {
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex("[A-Za-z0-9_-]+")))
        << entry.path();
  }
  EXPECT_EQ(accounts.size(), 1u) << "accounts: " << [&] {
    std::string all;
    for (const auto& a : accounts) all += a + " ";
    return all;
  }();
}

// The guest wrapper started as inetd starts it: the connection (one end of a socketpair) as
// standard input, output and error. The test keeps the other end.
struct GuestRun {
  GuestRun(const std::vector<std::string>& args, const std::string& log) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    const std::string wrapper = std::string(TARVELIN_SOURCE_DIR) + "/contrib/tarvelin-guest";
    pid = fork();
    if (pid == 0) {
      dup2(sv[1], 0);
      dup2(sv[1], 1);
      dup2(sv[1], 2);
      setenv("TARVELIN_LOG", log.c_str(), 1);
      setenv("TARVELIN_DOOR", TARVELIN_BINARY, 1);
      std::vector<const char*> argv = {"/bin/sh", wrapper.c_str()};
      for (const auto& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv("/bin/sh", const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(sv[1]);
    fd = sv[0];
  }
  ~GuestRun() {
    if (fd >= 0) close(fd);
    if (pid > 0 && code == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Reads until text has arrived (true) or the connection closes or 10 s pass (false).
  bool WaitFor(const std::string& text) {
    const std::int64_t deadline = platform::MonotonicMs() + 10000;
    while (received.find(text) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      const int left = static_cast<int>(deadline - platform::MonotonicMs());
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      received.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads until the wrapper closes the connection.
  void ReadToEnd() {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
      received.append(buf, static_cast<std::size_t>(n));
  }
  void Send(const std::string& keys) {
    if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE();
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code;
  }
  pid_t pid = -1;
  int fd = -1;
  int code = -1;
  std::string received;
};

// The guest wrapper's own errors, where standard error is the caller's connection (as inetd
// hands it over): the caller gets nothing, the log names what went wrong.
TEST(ListenerRecipeTest, GuestWrapperErrorsGoToTheLogNotTheCaller) {
  TempDir dir;
  dir.MakeDir("node");
  dir.Write("node/TARVELIN.CFG", Cfg("/nonexistent/drop/"));
  dir.Write("node/QNL_DAT.BBS", nodelist::EncodeNodelist({System(1, "Harbor BBS")}));
  const struct {
    std::vector<std::string> args;
    std::string logged;
  } cases[] = {
      {{}, "usage: tarvelin-guest DOOR_DIR [NODE_DIR...]"},
      {{"/nonexistent/node"}, "cannot enter the door directory /nonexistent/node"},
      {{dir.Join("node")}, "cannot write a DOOR32.SYS in /nonexistent/drop/ (node 1)"},
      {{dir.Join("node"), "/nonexistent/node2"},
       "cannot write a DOOR32.SYS in /nonexistent/node2 (node 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::string log = dir.Join("tarvelin.log");
    unlink(log.c_str());
    GuestRun guest(c.args, log);
    ASSERT_GE(guest.fd, 0);
    guest.ReadToEnd();
    const int code = guest.Wait();
    EXPECT_EQ(guest.received, "");
    EXPECT_NE(code, 0);
    // One line, in the door log's form, saying what went wrong.
    const std::string logged = Slurp(log);
    static const std::regex line_form(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d tarvelin-guest pid \d+: [^\n]*\n)");
    EXPECT_TRUE(std::regex_match(logged, line_form)) << logged;
    EXPECT_NE(logged.find(": " + c.logged), std::string::npos) << logged;
  }
}

// One door directory, one TARVELIN.CFG, two nodes: the second caller goes to the second node
// while the first is served on the first; a third, with both busy, is told so in one line and
// the wrapper ends with 5. Each node's DOOR32.SYS names its node.
TEST(ListenerRecipeTest, GuestWrapperServesSeveralNodesAndSaysWhenAllAreBusy) {
  TempDir dir;
  dir.Write("TARVELIN.CFG", Cfg("/nonexistent/drop/", dir.Join("")));
  dir.Write("QNL_DAT.BBS", nodelist::EncodeNodelist({System(1, "Harbor BBS")}));
  dir.MakeDir("node1");
  dir.MakeDir("node2");
  const std::vector<std::string> args = {dir.path(), "node1", "node2"};
  const std::string log = dir.Join("tarvelin.log");
  GuestRun first(args, log);
  ASSERT_TRUE(first.WaitFor(kPromptEnd)) << first.received;
  GuestRun second(args, log);
  ASSERT_TRUE(second.WaitFor(kPromptEnd)) << second.received;
  EXPECT_EQ(dir.Read("node1/DOOR32.SYS").substr(dir.Read("node1/DOOR32.SYS").rfind("30\r\n1\r\n")),
            "30\r\n1\r\n1\r\n");
  EXPECT_EQ(dir.Read("node2/DOOR32.SYS").substr(dir.Read("node2/DOOR32.SYS").rfind("30\r\n1\r\n")),
            "30\r\n1\r\n2\r\n");
  {
    GuestRun third(args, log);
    const std::string busy = "Sorry, all nodes are busy. Please call again later.\r\n";
    ASSERT_TRUE(third.WaitFor(busy)) << third.received;
    third.Send("\r");  // the line stays until a key
    EXPECT_EQ(third.Wait(), 5);
    third.WaitFor("never");  // to the end of the connection
    EXPECT_EQ(third.received, busy);
  }
  first.Send("q\r");
  second.Send("q\r");
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  const std::string logged = Slurp(log);
  EXPECT_NE(logged.find(" node 1 pid "), std::string::npos) << logged;
  EXPECT_NE(logged.find(" node 2 pid "), std::string::npos) << logged;
  EXPECT_NE(logged.find("tarvelin-guest pid "), std::string::npos) << logged;
  EXPECT_NE(logged.find(": every node is busy: node1 node2\n"), std::string::npos) << logged;
}

// A nodelist the door cannot open ends the door on every node alike, with 5 (access denied: a
// directory in its place here) as a busy node does: the caller is told once, by the door, and
// not passed on to the next node nor told that every node is busy.
TEST(ListenerRecipeTest, GuestWrapperDoesNotPassTheCallerOnWhenTheNodelistCannotBeRead) {
  TempDir dir;
  dir.Write("TARVELIN.CFG", Cfg("/nonexistent/drop/", dir.Join("")));
  dir.MakeDir("QNL_DAT.BBS");
  dir.MakeDir("node1");
  dir.MakeDir("node2");
  const std::string log = dir.Join("tarvelin.log");
  GuestRun run({dir.path(), "node1", "node2"}, log);
  ASSERT_TRUE(run.WaitFor(kSearchUnavailable)) << run.received;
  run.Send("\r");
  EXPECT_EQ(run.Wait(), 5);
  run.WaitFor("never");  // to the end of the connection
  EXPECT_EQ(run.received, std::string("\xFF\xFB\x01\xFF\xFB\x03") + kSearchUnavailable);
  EXPECT_FALSE(dir.Exists("node2/DOOR32.SYS"));
  const std::string logged = Slurp(log);
  EXPECT_NE(logged.find("tarvelin-guest pid "), std::string::npos) << logged;
  EXPECT_NE(logged.find(": no readable QNL_DAT.BBS in " + dir.Join("")), std::string::npos)
      << logged;
  EXPECT_NE(logged.find(": end: exit 5, cannot open the nodelist "), std::string::npos) << logged;
}

// TARVELIN_LOG as a symbolic link: one of the wrapper's own account is followed; one that
// another account planted is not, and the file it points at stays as it was. The other account
// needs root to make; as another user only the first half runs.
TEST(ListenerRecipeTest, GuestWrapperFollowsALogLinkOnlyOfItsOwnAccountOrRoot) {
  TempDir dir;
  dir.Write("target.log", "");
  const std::string link = dir.Join("tarvelin.log");
  ASSERT_EQ(symlink(dir.Join("target.log").c_str(), link.c_str()), 0);
  {
    GuestRun run({"/nonexistent/door"}, link);
    EXPECT_EQ(run.Wait(), 3);
  }
  EXPECT_NE(dir.Read("target.log").find("cannot enter the door directory /nonexistent/door"),
            std::string::npos);
  if (geteuid() != 0) GTEST_SKIP() << "another account's link needs root to make";
  dir.Write("target.log", "root's own\n", 0600);
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  {
    GuestRun run({"/nonexistent/door"}, link);
    EXPECT_EQ(run.Wait(), 3);
  }
  EXPECT_EQ(dir.Read("target.log"), "root's own\n");
  // A dangling link of another account creates nothing either.
  unlink(dir.Join("target.log").c_str());
  {
    GuestRun run({"/nonexistent/door"}, link);
    EXPECT_EQ(run.Wait(), 3);
  }
  EXPECT_FALSE(dir.Exists("target.log"));
}

// --help (and -h): the usage on standard output, exit 0, nothing else run.
TEST(ListenerRecipeTest, GuestWrapperHelp) {
  const std::string wrapper = std::string(TARVELIN_SOURCE_DIR) + "/contrib/tarvelin-guest";
  TempDir dir;
  for (const char* flag : {"--help", "-h"}) {
    const std::string out = dir.Join("help.out");
    const std::string command = "/bin/sh '" + wrapper + "' " + flag + " >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << flag;
    const std::string text = Slurp(out);
    EXPECT_EQ(text.rfind("usage: tarvelin-guest DOOR_DIR [NODE_DIR...]\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("man tarvelin-guest"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarvelin::testing
