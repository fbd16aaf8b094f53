// Where standard error is the caller's line (inetd, xinetd and systemd socket units hand the
// connection over as descriptors 0, 1 and 2), the end line that standard error would have
// carried goes to syslog instead, ident "tarvelin", facility user, so that `journalctl -t
// tarvelin` answers why a caller got nothing. Not when TARVELIN_LOG is set: the door log has the
// end then.
#pragma once

#include <span>
#include <string_view>

namespace tarvelin::platform {

// Takes one end line (without "tarvelin: " and without a line end) for syslog.
using SyslogSink = void (*)(std::string_view line);

// The sink of the lines; the real syslog(3) unless a test sets another (nullptr: the real one
// again).
void SetSyslogSink(SyslogSink sink);

// Sends an end line (EndReportLine's, the one standard error would have had) to syslog when
// standard error is the same open file as one of the caller's line's descriptors and
// door_log_set is false. Nothing for an end that leaves no line (an empty one).
void SyslogEndReport(std::string_view line, std::span<const int> caller_line_fds,
                     bool door_log_set);

}  // namespace tarvelin::platform
