// A small file system of its own for a test: a tmpfs of a given size, mounted in a mount
// namespace private to a child process, so it fills up after a few bytes (a full disk) and
// holds file times an ext4 cannot (any 64-bit time), and goes away with the child whatever
// happens. Needs root, or user namespaces for an ordinary account; InSmallFileSystem says
// when neither is there, and the test skips.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace tarvelin::testing {

namespace small_fs_detail {

inline bool WriteAll(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In the child: a mount namespace of its own (and a user namespace for an ordinary account).
inline bool EnterPrivateMounts() {
  if (::geteuid() == 0) return ::unshare(CLONE_NEWNS) == 0;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  WriteAll("/proc/self/setgroups", "deny");
  return WriteAll("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
         WriteAll("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
}

}  // namespace small_fs_detail

// Runs body(dir) in a child process where dir is the mount point of a fresh tmpfs of size_bytes.
// body returns what went wrong, empty for nothing. The result: nullopt when no such file system
// could be made here (the test skips), otherwise body's answer (or how the child ended).
inline std::optional<std::string> InSmallFileSystem(
    std::size_t size_bytes, const std::function<std::string(const std::string&)>& body) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe failed";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    char dir[] = "/tmp/tarvelin-small-fs-XXXXXX";
    std::string answer;
    int code = 0;
    if (!small_fs_detail::EnterPrivateMounts() ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mkdtemp(dir) == nullptr) {
      code = 77;
    } else {
      const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0755";
      if (::mount("tarvelin-test", dir, "tmpfs", 0, options.c_str()) != 0) {
        code = 77;
      } else {
        answer = body(dir);
        ::umount(dir);
      }
      ::rmdir(dir);
    }
    if (::write(pipe_fds[1], answer.data(), answer.size()) < 0) code = 1;
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with status " + std::to_string(status) + "; " + answer;
  return answer;
}

}  // namespace tarvelin::testing
