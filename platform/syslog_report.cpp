#include "platform/syslog_report.h"

#include <syslog.h>
#include <unistd.h>

#include <string>

#include "platform/same_file.h"

namespace tarvelin::platform {

namespace {

void RealSyslog(std::string_view line) {
  const std::string text(line);
  openlog("tarvelin", LOG_PID, LOG_USER);
  syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
  closelog();
}

SyslogSink g_sink = RealSyslog;

}  // namespace

void SetSyslogSink(SyslogSink sink) {
  g_sink = sink ? sink : RealSyslog;
}

void SyslogEndReport(std::string_view line, std::span<const int> caller_line_fds,
                     bool door_log_set) {
  if (line.empty() || door_log_set) return;
  bool stderr_is_line = false;
  for (const int fd : caller_line_fds) {
    if (fd >= 0 && SameFile(STDERR_FILENO, fd)) stderr_is_line = true;
  }
  if (!stderr_is_line) return;
  // The ident says who wrote it; the line is the one standard error would have had.
  constexpr std::string_view kPrefix = "tarvelin: ";
  if (line.starts_with(kPrefix)) line.remove_prefix(kPrefix.size());
  g_sink(line);
}

}  // namespace tarvelin::platform
