// Signals that end the door. SIGHUP is the BBS telling us the caller hung up; SIGTERM and
// SIGINT ask the door to stop. Their handlers only note the signal (and wake any poll through
// a self-pipe); the door ends at its next line, keyboard or wait operation, through the exit
// procedure, with exit code 1 (the code of a lost carrier: for the BBS the caller is gone).
// SIGPIPE is ignored, so a write to a closed socket fails with EPIPE instead of killing us.
// SIGXFSZ is ignored too: a write past the file size limit (ulimit -f) then fails with EFBIG,
// which the door treats as a full disk, instead of killing it before EXITINFO.BBS is given back.
#pragma once

namespace tarvelin::platform {

inline constexpr int kExitTerminated = 1;

void InstallTerminationHandlers();
// Read end of the self-pipe, readable once a terminating signal has arrived; -1 before install.
int TerminationFd();
// The signal number seen, or 0.
int TerminationSignal();
// Ends the program (exit code 1) when a terminating signal has arrived.
void CheckTermination();
// From here on CheckTermination does nothing: the exit procedure must run to its end, so a
// second signal cannot cut the conversion of EXITINFO.BBS short.
void DisableTerminationChecks();

// For tests only: forgets the signal seen, empties the self-pipe and enables the checks again.
void ResetTerminationForTesting();

}  // namespace tarvelin::platform
