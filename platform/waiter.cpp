#include "platform/waiter.h"

#include <poll.h>

#include <cerrno>
#include <initializer_list>

#include "platform/termination.h"

namespace tarvelin::platform {

void PollWaiter::Wait(int line_fd, int keyboard_fd, int timeout_ms) {
  struct pollfd fds[3];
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
  const int rc = poll(fds, n, timeout_ms);
  (void)rc;  // EINTR and timeouts alike: the caller looks again
  CheckTermination();
}

}  // namespace tarvelin::platform
