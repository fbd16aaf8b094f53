#include "e2e/door_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {

using platform::MonotonicMs;

std::string RunAsFromCopy(DoorOptions* o, const std::string& dir, int uid, int gid) {
  if (chmod(dir.c_str(), 0755) != 0) return "cannot open " + dir + " to other accounts";
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
        setuid(static_cast<uid_t>(uid)) != 0)
      _exit(1);
    _exit(access(dir.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "uid " + std::to_string(uid) + " cannot reach " + dir +
           ": a directory above it is closed to others (set TMPDIR)";
  o->program = dir + "/tarvelin";
  std::filesystem::copy_file(TARVELIN_BINARY, o->program,
                             std::filesystem::copy_options::overwrite_existing);
  if (chmod(o->program.c_str(), 0755) != 0) return "cannot copy the door into " + dir;
  o->uid = uid;
  o->gid = gid;
  return "";
}

DoorProcess::DoorProcess(const DoorOptions& o) {
  static int counter = 0;
  const std::string base =
      o.directory + "/../door-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  out_path_ = base + ".out";
  err_path_ = base + ".err";

  int child_fd = -1;
  std::string slave_name;
  if (o.line == CallerLine::kSocket || o.line == CallerLine::kSocketStdio) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw std::runtime_error("socketpair");
    fd_ = sv[0];
    child_fd = sv[1];
  } else if (o.line == CallerLine::kPtyStdio) {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) throw std::runtime_error("pty");
    slave_name = ptsname(fd_);
  }

  std::string terminal_name;
  if (o.sysop_terminal) {
    terminal_master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_master_ < 0 || grantpt(terminal_master_) != 0 || unlockpt(terminal_master_) != 0)
      throw std::runtime_error("pty");
    terminal_name = ptsname(terminal_master_);
    terminal_slave_ = open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct winsize ws {
      25, 80, 0, 0
    };
    ioctl(terminal_master_, TIOCSWINSZ, &ws);
    fcntl(terminal_master_, F_SETFL, fcntl(terminal_master_, F_GETFL) | O_NONBLOCK);
    tcgetattr(terminal_slave_, &terminal_modes_at_start_);
  }

  if (!o.typed_before_start.empty() && fd_ >= 0 &&
      write(fd_, o.typed_before_start.data(), o.typed_before_start.size()) !=
          static_cast<ssize_t>(o.typed_before_start.size()))
    throw std::runtime_error("typing before the start");
  // A pty that echoes takes the keys in (and echoes them) in the kernel's own time, and the door
  // makes its line raw at once: the echo is waited for, so that the keys have been taken before
  // the door starts, as those a caller typed long before.
  termios modes{};
  if (o.line == CallerLine::kPtyStdio && !o.typed_before_start.empty() &&
      tcgetattr(fd_, &modes) == 0 && (modes.c_lflag & ECHO) != 0) {
    pollfd echoed{fd_, POLLIN, 0};
    poll(&echoed, 1, 10000);
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (chdir(o.directory.c_str()) != 0) _exit(120);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (o.line == CallerLine::kSocketStdio) {
      dup2(child_fd, 0);
      dup2(child_fd, 1);
      dup2(child_fd, 2);
      err = -1;
    } else if (o.line == CallerLine::kPtyStdio) {
      setsid();
      int slave = open(slave_name.c_str(), O_RDWR);
      if (slave < 0) _exit(121);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      if (slave > 2) close(slave);
    } else if (o.sysop_terminal) {
      setsid();
      int tty = open(terminal_name.c_str(), O_RDWR);
      if (tty < 0) _exit(123);
      ioctl(tty, TIOCSCTTY, 0);
      dup2(tty, 0);
      dup2(tty, 1);
      if (tty > 2) close(tty);
      if (child_fd >= 0) dup2(child_fd, 3);
    } else {
      dup2(devnull, 0);
      dup2(o.stdout_fd >= 0 ? o.stdout_fd : out, 1);
      if (child_fd >= 0) dup2(child_fd, 3);  // dup2 clears close-on-exec on the copy
    }
    if (o.stderr_fd >= 0) err = o.stderr_fd;
    if (err >= 0) dup2(err, 2);
    if (o.file_size_limit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(o.file_size_limit),
                                   static_cast<rlim_t>(o.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    if (o.uid >= 0) {
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(o.gid)) != 0 ||
          setuid(static_cast<uid_t>(o.uid)) != 0)
        _exit(125);
    }
    clearenv();
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("TERM", o.sysop_terminal ? "xterm" : "dumb", 1);
    if (o.set_line_env) {
      if (o.line == CallerLine::kSocket) setenv("TARVELIN_LINE", "fd:3", 1);
      if (o.line == CallerLine::kPtyStdio || o.line == CallerLine::kSocketStdio)
        setenv("TARVELIN_LINE", "stdio", 1);
    }
    for (auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    std::string bin = o.program.empty() ? std::string(TARVELIN_BINARY) : o.program;
    argv.push_back(bin.data());
    std::vector<std::string> args = o.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    const std::string failed = "cannot run " + bin + ": " + std::strerror(errno) + "\n";
    (void)!write(2, failed.data(), failed.size());
    _exit(122);
  }
  if (child_fd >= 0) close(child_fd);
  if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

std::string DoorProcess::terminal_output() {
  char buf[4096];
  for (;;) {
    ssize_t n = terminal_master_ >= 0 ? read(terminal_master_, buf, sizeof buf) : -1;
    if (n <= 0) break;
    terminal_.append(buf, static_cast<std::size_t>(n));
  }
  return terminal_;
}

void DoorProcess::TypeOnTerminal(std::string_view keys) {
  if (terminal_master_ >= 0) [[maybe_unused]]
    auto n = write(terminal_master_, keys.data(), keys.size());
}

DoorProcess::~DoorProcess() {
  if (terminal_master_ >= 0) close(terminal_master_);
  if (terminal_slave_ >= 0) close(terminal_slave_);
  if (exit_code_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

// True means the line is still open, even if nothing came within the timeout; false means it has
// ended or was hung up, and then the call returns without waiting.
bool DoorProcess::ReadSome(int timeout_ms) {
  if (terminal_master_ >= 0) terminal_output();
  if (fd_ < 0) return false;
  struct pollfd p {
    fd_, POLLIN, 0
  };
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n > 0) {
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  return false;  // EOF, or EIO on a pty whose slave side is closed
}

// A match moves mark_ past itself, so waiting twice for the same prompt needs two prompts: with
// "abcabc" received, "abc" matches at 0, then at 3, then no more.
bool DoorProcess::WaitFor(std::string_view text, int timeout_ms) {
  const std::int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    std::size_t at = received_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return true;
    }
    const std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    // Short slices keep the sysop terminal drained too, since ReadSome empties it only once per
    // call.
    if (!ReadSome(static_cast<int>(left < 50 ? left : 50))) {
      at = received_.find(text, mark_);
      if (at != std::string::npos) mark_ = at + text.size();
      return at != std::string::npos;
    }
  }
}

// Unlike Wait, this never kills the door; if it sees the door exit, it stores the code for a later
// Wait.
void DoorProcess::ReadToEnd(int timeout_ms) {
  const std::int64_t deadline = MonotonicMs() + timeout_ms;
  while (MonotonicMs() < deadline) {
    if (!ReadSome(20)) return;
    int status;
    if (exit_code_ == -2 && waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      while (ReadSome(20)) {
        struct pollfd p {
          fd_, POLLIN, 0
        };
        if (poll(&p, 1, 0) <= 0) return;
      }
      return;
    }
  }
}

void DoorProcess::Send(std::string_view keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(fd_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The door may itself be blocked writing to us; reading here lets it go on and take our
      // keys.
      ReadSome(5);
    } else {
      return;
    }
  }
}

void DoorProcess::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void DoorProcess::Signal(int sig) {
  kill(pid_, sig);
}

// Gives the exit code, 128 plus the signal number for a door killed by a signal (SIGKILL, 9, gives
// 137), or -1 when the time ran out and the door was killed here. Later calls return the same
// value.
int DoorProcess::Wait(int timeout_ms) {
  if (exit_code_ != -2) return exit_code_;
  const std::int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Collect whatever the door sent before it ended.
      for (int i = 0; i < 5 && ReadSome(10);) {
        struct pollfd p {
          fd_, POLLIN, 0
        };
        // Only a pass that leaves nothing waiting counts towards the five: 10,000 bytes read as
        // 4096, 4096 and 1808 use up one.
        if (fd_ < 0 || poll(&p, 1, 0) <= 0) ++i;
      }
      return exit_code_;
    }
    if (MonotonicMs() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exit_code_ = -1;
      return -1;
    }
    if (fd_ >= 0) {
      ReadSome(10);
    } else {
      terminal_output();  // a door drawing its last screen must not block on our side
      usleep(10000);
    }
  }
}

// Empty when standard output went to the caller's line, the sysop's terminal or stdout_fd.
std::string DoorProcess::console_output() const {
  return ReadWholeFile(out_path_).value_or("");
}
std::string DoorProcess::error_output() const {
  return ReadWholeFile(err_path_).value_or("");
}

std::string Cfg(std::string_view quickbbs_path, std::string_view nodelist_path, char node,
                std::string_view sysop, char continue_prompt, std::string_view security,
                std::vector<std::string> masks) {
  std::string s = "TARVELIN\r\n";
  s += std::string(quickbbs_path) + "\r\n";
  s += std::string(nodelist_path) + "\r\n";
  s += std::string(1, node) + "\r\n";
  s += std::string(sysop) + "\r\n";
  s += "Test BBS\r\n";
  s += std::string(1, continue_prompt) + "\r\n";
  s += std::string(security) + "\r\n";
  for (auto& m : masks) s += m + "\r\n";
  return s;
}

// Twelve lines with the port on the fourth; end closes each one, the last included.
std::string Dorinfo(std::string_view com_port, std::string_view first, std::string_view last,
                    std::string_view location, std::string_view graphics, std::string_view security,
                    std::string_view minutes, std::string_view baud, std::string_view end) {
  std::string s;
  for (std::string_view line :
       {std::string_view("TEST BBS"), std::string_view("SYSOP"), std::string_view(""), com_port,
        baud, std::string_view("0"), first, last, location, graphics, security, minutes}) {
    s += line;
    s += end;
  }
  return s;
}

}  // namespace tarvelin::testing
