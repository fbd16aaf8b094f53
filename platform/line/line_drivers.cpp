#include "platform/line/line_drivers.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/end_report.h"
#include "platform/line/line_fd.h"
#include "platform/same_file.h"
#include "platform/termination.h"

namespace tarvelin::platform {

namespace {

constexpr std::string_view kTelnetPrefix = "telnet:";
// Applies to each address tried, not to the whole call: a host that resolves to two silent
// addresses can take 30 seconds.
constexpr int kConnectLimitMs = 15000;

// Cuts the prefix off the caller's view in place. Repeated prefixes count once: telnet:telnet:fd:4
// leaves fd:4 and one telnet filter.
bool StripTelnet(std::string_view* line_name) {
  bool telnet = false;
  while (line_name->substr(0, kTelnetPrefix.size()) == kTelnetPrefix) {
    line_name->remove_prefix(kTelnetPrefix.size());
    telnet = true;
  }
  return telnet;
}

// The line without carrier for a line that cannot be opened; it says which and why.
std::unique_ptr<Line> Failed(std::string_view line_name, std::string_view reason) {
  return MakeDeadLine("line " + std::string(line_name) + ": " + std::string(reason));
}

// The text is copied into a string at once because a later strerror call may overwrite the buffer
// it returns.
std::string ErrnoText(int err) {
  return std::strerror(err);
}

// A descriptor number: digits only, no sign, no overflow.
bool ParseFd(std::string_view text, int* fd) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  // *fd is written only on success.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *fd = value;
  return true;
}

// Connects to HOST:PORT (an IPv6 address in brackets). Returns the socket, or none and the
// reason. The connection attempt is bounded and gives way to a terminating signal.
UniqueFd ConnectTcp(std::string_view where, std::string* reason) {
  // The last colon separates the port, so the colons inside an IPv6 address do no harm: [::1]:23
  // gives host [::1] and port 23.
  const std::size_t colon = where.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == where.size()) {
    *reason = "expected tcp:HOST:PORT";
    return UniqueFd();
  }
  // Copies, because getaddrinfo needs terminated strings and a string_view into the line name does
  // not promise one.
  std::string host(where.substr(0, colon));
  const std::string port(where.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *reason = "cannot resolve " + std::string(where) + ": " + gai_strerror(rc);
    return UniqueFd();
  }
  UniqueFd connection;
  // Takes the first address that answers. Each failure overwrites *reason, so when none answers
  // the caller sees why the last one failed.
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    connection.reset(
        socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol));
    const int fd = connection.get();
    if (fd < 0) {
      *reason = ErrnoText(errno);
      continue;
    }
    int err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
    // The socket is non-blocking, so a connect under way reports EINPROGRESS; the poll then waits
    // for its outcome and for a terminating signal together.
    if (err == EINPROGRESS) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {TerminationFd(), POLLIN, 0}};
      const int rc = poll(fds, TerminationFd() >= 0 ? 2 : 1, kConnectLimitMs);
      socklen_t len = sizeof err;
      // Only an event on the socket itself leads on to SO_ERROR, which yields 0 for a connection
      // made. A timeout becomes ETIMEDOUT; a failed poll, or one ended by the signal alone,
      // becomes EINTR.
      if (rc <= 0 || (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) {
        err = rc == 0 ? ETIMEDOUT : EINTR;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
    }
    // Leaves the loop with the socket still held; the failure path below empties it, so running
    // out of addresses returns none.
    if (err == 0) break;
    *reason = "cannot connect to " + std::string(where) + ": " + ErrnoText(err);
    connection.reset();
  }
  freeaddrinfo(found);
  return connection;
}

}  // namespace

namespace {

// The line the environment names for the port, or nullptr.
const char* NamedLine(int port, const GetEnv& get_env) {
  // An empty std::function is accepted as an environment that names nothing; calling it would
  // throw.
  auto value = [&get_env](const char* name) -> const char* {
    const char* v = get_env ? get_env(name) : nullptr;
    return v != nullptr && *v != '\0' ? v : nullptr;  // set but empty counts as not set
  };
  if (const char* v = value("TARVELIN_LINE")) return v;
  // Ports count from 0 but the variables from 1: port 1 reads TARVELIN_COM2. Any other port can be
  // named only by TARVELIN_LINE.
  if (port >= 0 && port <= 3) {
    const std::string name = "TARVELIN_COM" + std::to_string(port + 1);
    if (const char* v = value(name.c_str())) return v;
  }
  return nullptr;
}

}  // namespace

std::string LineNameForPort(int port, const GetEnv& get_env, std::string_view drop_file_line) {
  if (const char* v = NamedLine(port, get_env)) return v;
  if (!drop_file_line.empty()) return std::string(drop_file_line);
  return "/dev/ttyS" + std::to_string(port);
}

bool LineNamedForPort(int port, const GetEnv& get_env) {
  return NamedLine(port, get_env) != nullptr;
}

InheritedDescriptors InheritedDescriptors::Snapshot() {
  InheritedDescriptors d;
  if (DIR* dir = opendir("/proc/self/fd")) {
    // The listing shows its own descriptor too. It is left out because its number is free again
    // after closedir, and whatever the door opened next under it would pass as inherited.
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      int fd = -1;
      // ParseFd also turns away the entries "." and "..".
      if (ParseFd(e->d_name, &fd) && fd != own) d.fds_.push_back(fd);
    }
    closedir(dir);
    return d;
  }
  // Without /proc: the descriptors below the usual limit that are open.
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) d.fds_.push_back(fd);
  }
  return d;
}

bool InheritedDescriptors::Contains(int fd) const {
  return std::find(fds_.begin(), fds_.end(), fd) != fds_.end();
}

namespace {

// Why descriptor fd cannot be the caller's line, or empty when it can: it must be open, handed
// over by the BBS, and a socket, a terminal or a pipe (a regular file would get the session
// written into it).
std::string UnfitLineDescriptor(int fd, const InheritedDescriptors* inherited) {
  const std::string named = "descriptor " + std::to_string(fd);
  struct stat st {};
  if (fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return named + " is not open";
  // Without a snapshot this test is skipped, and any open descriptor of a fitting kind will do.
  if (inherited && !inherited->Contains(fd))
    return named + " was not handed to the door (it is one the door opened itself)";
  if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || isatty(fd)) return "";
  const char* kind = S_ISREG(st.st_mode)   ? "a regular file"
                     : S_ISDIR(st.st_mode) ? "a directory"
                     : S_ISCHR(st.st_mode) ? "a device that is not a terminal"
                                           : "neither";
  return named + " is " + kind + ": the line must be a socket, a terminal or a pipe";
}

// Why descriptor fd cannot be both sides of the caller's line, or empty when it can: the
// caller's keys are read from it and the session written to it, so it must be open for
// reading and writing, and it must not be standard error, where the door's own messages go
// (a BBS's log): a session sent there reaches no caller, and no key ever comes back.
std::string UnfitTwoWayDescriptor(int fd) {
  const std::string named = "descriptor " + std::to_string(fd);
  if (fd == STDERR_FILENO)
    return named + " is standard error, where the door's messages go: the line must be another";
  const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
  if (mode == O_RDWR) return "";
  return named + " is open for " + (mode == O_RDONLY ? "reading" : "writing") +
         " only: the line must be open for reading and writing";
}

}  // namespace

int OutputBoundMs(const char* setting) {
  constexpr int kMostSeconds = 3600;
  int seconds = 0;
  const std::string_view text = setting != nullptr ? setting : "";
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
      seconds > kMostSeconds)
    return kOutputStallLimitMs;
  return seconds * 1000;
}

std::unique_ptr<Line> OpenLine(std::string_view line_name, const InheritedDescriptors* inherited) {
  const std::string_view full_name = line_name;
  FdLineOptions options;
  options.output_bound_ms = OutputBoundMs(std::getenv("TARVELIN_OUTPUT_BOUND"));
  options.telnet = StripTelnet(&line_name);
  if (line_name == "stdio") {
    options.in_fd = 0;
    options.out_fd = 1;
    if (fcntl(0, F_GETFD) < 0 || fcntl(1, F_GETFD) < 0) {
      return Failed(full_name, "standard input or output is not open");
    }
    for (const int fd : {0, 1}) {
      if (std::string unfit = UnfitLineDescriptor(fd, inherited); !unfit.empty())
        return Failed(full_name, "stdio: " + unfit);
    }
    return MakeFdLine(options);
  }
  if (line_name.substr(0, 3) == "fd:") {
    int fd = -1;
    if (!ParseFd(line_name.substr(3), &fd))
      return Failed(full_name, "expected fd:N, a descriptor number");
    std::string unfit = UnfitLineDescriptor(fd, inherited);
    if (unfit.empty()) unfit = UnfitTwoWayDescriptor(fd);
    if (!unfit.empty()) return Failed(full_name, unfit);
    options.in_fd = options.out_fd = fd;
    options.watch_dcd = true;
    return MakeFdLine(options);
  }
  if (line_name.substr(0, 4) == "tcp:") {
    std::string reason;
    UniqueFd connection = ConnectTcp(line_name.substr(4), &reason);
    if (!connection) return Failed(full_name, reason);
    return MakeFdLine(std::move(connection), options);
  }
  if (line_name.empty()) return Failed(full_name, "no line named");
  // A device: opened without waiting for DCD and without becoming our controlling tty.
  const std::string path(line_name);
  UniqueFd device(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device) return Failed(full_name, "cannot open " + path + ": " + ErrnoText(errno));
  options.watch_dcd = true;
  return MakeFdLine(std::move(device), options);
}

bool LineUsesStandardOutput(std::string_view line_name) {
  StripTelnet(&line_name);
  int fd = -1;
  if (line_name == "stdio") return true;
  // The order matters: SameFile sees fd only after ParseFd has filled it. A duplicate of standard
  // output under another number, say fd:5, counts as well.
  return line_name.substr(0, 3) == "fd:" && ParseFd(line_name.substr(3), &fd) &&
         (fd == STDOUT_FILENO || SameFile(fd, STDOUT_FILENO));
}

std::vector<int> CallerLineDescriptors(const GetEnv& get_env) {
  std::vector<int> fds;
  auto add = [&fds](int fd) {
    // TARVELIN_LINE gives the same name for all four ports, so without this test its descriptors
    // would be listed four times.
    if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
  };
  for (int port = 0; port < 4; ++port) {
    // No drop file line is passed, as none is known yet; a port the environment leaves unnamed
    // falls back to its device path and adds nothing.
    const std::string line_name = LineNameForPort(port, get_env);
    std::string_view driver = line_name;
    StripTelnet(&driver);
    int fd = -1;
    if (driver == "stdio") {
      add(0);
      add(1);
    } else if (driver.substr(0, 3) == "fd:" && ParseFd(driver.substr(3), &fd)) {
      add(fd);
    }
  }
  return fds;
}

bool IsCallerLine(int fd, const std::vector<int>& caller_line_fds) {
  for (const int line_fd : caller_line_fds) {
    if (line_fd == fd || SameFile(fd, line_fd)) return true;
  }
  return false;
}

}  // namespace tarvelin::platform
