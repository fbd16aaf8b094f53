// Choosing and opening the caller's line. TARVELIN_LINE names the driver for this run and
// overrides everything; otherwise the drop file's port COM1..COM4 uses TARVELIN_COM1..4, then a
// line the drop file names itself (a DOOR32.SYS comm handle), and without those
// /dev/ttyS0../dev/ttyS3. A line's name (its driver text) is "stdio", "fd:N", "tcp:HOST:PORT"
// or a device path, each optionally after "telnet:".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/line.h"

namespace tarvelin::platform {

using GetEnv = std::function<const char*(const char*)>;

// The line name for the port (0..3). drop_file_line is a line the drop file names for the
// port ("fd:N" for a DOOR32.SYS comm handle): used when the environment names none; without
// it the port's own device /dev/ttyS0../dev/ttyS3.
std::string LineNameForPort(int port, const GetEnv& get_env, std::string_view drop_file_line = {});

// True when the environment names a line for the port: TARVELIN_LINE or TARVELIN_COM<port+1>.
bool LineNamedForPort(int port, const GetEnv& get_env);

// The descriptors that were open when the program started: what the BBS handed over. A line
// descriptor must be one of them, never one the door opened itself (its signal pipe, the
// nodelist, the node lock), whatever the order of opening.
class InheritedDescriptors {
 public:
  // The descriptors open now; call it first thing in main.
  static InheritedDescriptors Snapshot();
  bool Contains(int fd) const;

 private:
  std::vector<int> fds_;
};

// The output bound in milliseconds that a setting of TARVELIN_OUTPUT_BOUND asks for: a whole
// number of seconds from 1 to 3600. Unset (nullptr), empty or anything else: kOutputStallLimitMs.
int OutputBoundMs(const char* setting);

// Opens the named line, with the output bound TARVELIN_OUTPUT_BOUND sets. On failure returns a
// line without carrier whose LossReason says which line and why ("line tcp:bbs:23: cannot
// connect to bbs:23: Connection refused"), so the session ends as a lost carrier would, with
// that reason. The descriptors of stdio and fd:N must be open sockets, terminals or pipes, and,
// given inherited, among those the door was started with.
std::unique_ptr<Line> OpenLine(std::string_view line_name,
                               const InheritedDescriptors* inherited = nullptr);

// True when the named line writes to the process's standard output: stdio, or fd:N on the same
// open file (a DOOR32.SYS handle of the host's pty or socket).
bool LineUsesStandardOutput(std::string_view line_name);

// The descriptors of this process that the caller's line uses or may use: 0 and 1 for stdio,
// N for fd:N. Decided from LineNameForPort for every port, because the local console and
// standard error are settled before the drop file names the port: with TARVELIN_LINE that is
// its line (an empty one counts as unset, as for LineNameForPort), otherwise any of
// TARVELIN_COM1..4.
std::vector<int> CallerLineDescriptors(const GetEnv& get_env);

// True when descriptor fd is the caller's line by that rule: one of those descriptors or the
// same open file as one of them (inetd gives the caller's socket as 0, 1 and 2).
bool IsCallerLine(int fd, const std::vector<int>& caller_line_fds);

}  // namespace tarvelin::platform
