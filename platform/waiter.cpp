#include "platform/waiter.h"

#include <poll.h>

#include <cerrno>
#include <initializer_list>

#include "platform/termination.h"

namespace tarvelin::platform {

void PollWaiter::Wait(int line_fd, int keyboard_fd, int timeout_ms, int hangup_fd) {
  struct pollfd fds[4];
  nfds_t n = 0;
  // Once a signal has been seen (the exit procedure runs with the checks off) the self-pipe
  // stays readable: polling it then would turn every wait into a spin.
  const int termination_fd = TerminationSignal() == 0 ? TerminationFd() : -1;
  for (int fd : {line_fd, keyboard_fd, termination_fd}) {
    if (fd < 0) continue;
    fds[n].fd = fd;
    fds[n].events = POLLIN;
    fds[n].revents = 0;
    ++n;
  }
  if (hangup_fd >= 0) fds[n++] = {hangup_fd, 0, 0};  // POLLERR and POLLHUP come unasked
  const int rc = poll(fds, n, timeout_ms);
  (void)rc;  // EINTR and timeouts alike: the caller looks again
  CheckTermination();
}

}  // namespace tarvelin::platform
