#include "platform/files/own_link.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace tarvelin::platform {

namespace {

constexpr int kMaxLinks = 40;  // links followed before ELOOP, as the kernel counts

}  // namespace

bool ReadOwnLink(const std::string& path, std::string* target) {
  const UniqueFd link(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link) return false;
  struct stat st;
  char buf[PATH_MAX];
  ssize_t n = -1;
  if (::fstatat(link.get(), "", &st, AT_EMPTY_PATH) == 0 && S_ISLNK(st.st_mode) &&
      (st.st_uid == ::geteuid() || st.st_uid == 0))
    n = ::readlinkat(link.get(), "", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
  target->assign(buf, static_cast<std::size_t>(n));
  return true;
}

LinkFollow FollowOwnLinks(std::string* path) {
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st;
    if (::lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkFollow::kFollowed;
    std::string target;
    if (!ReadOwnLink(*path, &target)) {
      // Gone or changed since the look: looked at again. A link of another account stays one.
      if (::lstat(path->c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() &&
          st.st_uid != 0)
        return LinkFollow::kForeignLink;
      continue;
    }
    const std::size_t slash = path->rfind('/');
    if (target.front() == '/' || slash == std::string::npos)
      *path = std::move(target);
    else
      *path = path->substr(0, slash + 1) + target;
  }
  errno = ELOOP;
  return LinkFollow::kLoop;
}

std::string ForeignLinkText(const std::string& link) {
  struct stat st;
  std::string owner = "another account";
  if (::lstat(link.c_str(), &st) == 0) {
    struct passwd pw, *found = nullptr;
    char buf[1024];
    const std::string uid = "uid " + std::to_string(st.st_uid);
    owner += ::getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) == 0 && found
                 ? " (" + std::string(found->pw_name) + ", " + uid + ")"
                 : " (" + uid + ")";
  }
  return link + " is a symbolic link of " + owner + ": not followed";
}

}  // namespace tarvelin::platform
