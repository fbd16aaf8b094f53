#include "app/command_line.h"

#include <unistd.h>

#include "tarvelin_version.h"

namespace tarvelin::app {

std::string UsageText() {
  std::string text = kVersionLine;
  text += R"( - FidoNet nodelist search door

usage: tarvelin                 search the nodelist (the caller's session)
       tarvelin /V ZONE:NET/NODE
                                verify a visiting sysop: raise the caller's security level
                                and flags in EXITINFO.BBS when the address is listed
       tarvelin --check [DIR]   check a node directory as a caller's session would use it
       tarvelin --version | --help | -h

The BBS starts the door in the node's directory, which holds TARVELIN.CFG, after writing
its drop files (DORINFO<n>.DEF, DOOR32.SYS or DOOR.SYS, and EXITINFO.BBS). Any other one or
two parameters stop the door at once with exit code 0 and one line on standard error.

environment:
  TARVELIN_DROP        the drop-file directory, in place of line 2 of TARVELIN.CFG
  TARVELIN_LINE        the caller's line: stdio, fd:N, tcp:HOST:PORT or a device, each
                       optionally after telnet:
  TARVELIN_COM1..COM4  the line for the drop file's port (default /dev/ttyS0../dev/ttyS3)
  TARVELIN_CONSOLE     the sysop's terminal (a tty path), none, or stdout for a copy
  TARVELIN_CHARSET     utf-8: send bytes from 128 up as UTF-8; auto: ask the caller's
                       terminal (default: CP437 as written)
  TARVELIN_LOG         a file to append one line per event to (start, search, visitor, end)
  TARVELIN_OUTPUT_BOUND
                       seconds the line may take no output before it counts as lost
                       (1 to 3600; default 30)
  OUTBUFF              ON: gather output in the door's buffer

manual: man tarvelin, man tarvelin-nlc; README: )";
  text += DocumentationDirectory();
  text += "/README.md\n";
  return text;
}

std::string DocumentationDirectory() {
  // PREFIX/bin/tarvelin finds PREFIX/share/doc/tarvelin when the README is there: a tree
  // installed under another prefix than the configured one (a package's /usr, `cmake --install
  // --prefix DIR`) names its own.
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  const std::string_view in_prefix = kDocDirInPrefix;
  if (n > 0 && !in_prefix.empty() && in_prefix.front() != '/') {
    std::string dir(buf, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    const std::string bin = std::string("/") + kBinDirInPrefix;
    if (dir.ends_with(bin)) {
      std::string doc = dir.substr(0, dir.size() - bin.size()) + "/" + std::string(in_prefix);
      if (access((doc + "/README.md").c_str(), F_OK) == 0) return doc;
    }
  }
  return kDocDir;
}

std::optional<std::string> InformationRequest(const std::vector<std::string>& params) {
  if (params.size() != 1 && params.size() != 2) return std::nullopt;
  if (params[0] == "--version") return std::string(kVersionLine) + "\n";
  if (params[0] == "--help" || params[0] == "-h") return UsageText();
  return std::nullopt;
}

std::string UnknownArgumentsReason(const std::vector<std::string>& params) {
  std::string reason = params.size() == 1 ? "unknown argument" : "unknown arguments";
  for (const auto& p : params) reason += " \"" + p + "\"";
  reason += ": the door takes none, or /V and an address (see tarvelin --help)";
  return reason;
}

}  // namespace tarvelin::app
