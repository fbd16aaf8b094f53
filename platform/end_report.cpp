#include "platform/end_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/same_file.h"

namespace tarvelin::platform {

namespace {

constexpr std::size_t kMaxReason = 400;

void AppendShown(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string FileFailureText(std::string_view what, std::string_view path, int errno_value) {
  std::string text(what);
  text += ' ';
  text += path;
  if (errno_value != 0) {
    text += ": ";
    text += std::strerror(errno_value);
  }
  return text;
}

std::string DirectoryShown(std::string_view directory) {
  if (!directory.empty() && (directory[0] == '/' || directory[0] == '\\'))
    return std::string(directory);
  char buf[4096];
  std::string shown = getcwd(buf, sizeof buf) == nullptr ? "." : buf;
  if (shown.back() != '/') shown += '/';
  return shown + std::string(directory);
}

std::string ControlsShown(std::string_view text) {
  std::string out;
  AppendShown(out, text);
  return out;
}

std::string EndReportLine(int code, std::string_view reason) {
  if (reason.empty()) return {};
  std::string_view shown = reason;
  const bool cut = shown.size() > kMaxReason;
  if (cut) shown = shown.substr(0, kMaxReason);
  std::string line = "tarvelin: ";
  AppendShown(line, shown);
  if (cut) line += "...";
  line += " (exit " + std::to_string(code) + ")";
  return line;
}

namespace {

// One line to standard error unless it is the same open file as one of the descriptors.
void WriteStandardErrorLine(std::string line, std::span<const int> caller_line_fds) {
  for (const int fd : caller_line_fds) {
    if (fd >= 0 && SameFile(STDERR_FILENO, fd)) return;
  }
  line += '\n';
  // A pipe that nobody reads must not hold the door: the write is made without blocking, on a
  // shared descriptor only for the moment of the write.
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags < 0) return;
  const bool toggle = (flags & O_NONBLOCK) == 0;
  if (toggle) fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
  ssize_t n;
  do n = write(STDERR_FILENO, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (toggle) fcntl(STDERR_FILENO, F_SETFL, flags);
}

}  // namespace

void WriteEndReport(int code, std::string_view reason, std::span<const int> caller_line_fds) {
  std::string line = EndReportLine(code, reason);
  if (line.empty()) return;
  WriteStandardErrorLine(std::move(line), caller_line_fds);
}

void WriteNotice(std::string_view text, std::span<const int> caller_line_fds) {
  WriteStandardErrorLine("tarvelin: " + std::string(text), caller_line_fds);
}

}  // namespace tarvelin::platform
