#include "platform/termination.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/program_end.h"

namespace tarvelin::platform {

namespace {

volatile std::sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};
bool g_checks_disabled = false;

void OnSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
  if (g_pipe[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
  }
}

}  // namespace

void InstallTerminationHandlers() {
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR and we look at the flag
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, nullptr);
  sigaction(SIGXFSZ, &ign, nullptr);
}

int TerminationFd() {
  return g_pipe[0];
}
int TerminationSignal() {
  return g_signal;
}

void CheckTermination() {
  if (g_signal == 0 || g_checks_disabled) return;
  switch (g_signal) {
    case SIGHUP:
      Halt(kExitTerminated, "SIGHUP: the caller hung up");
    case SIGTERM:
      Halt(kExitTerminated, "stopped by SIGTERM");
    case SIGINT:
      Halt(kExitTerminated, "stopped by SIGINT");
    default:
      Halt(kExitTerminated, "stopped by signal " + std::to_string(g_signal));
  }
}

void DisableTerminationChecks() {
  g_checks_disabled = true;
}

void ResetTerminationForTesting() {
  if (g_pipe[0] >= 0) {
    char drain[64];
    while (read(g_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  g_signal = 0;
  g_checks_disabled = false;
}

}  // namespace tarvelin::platform
