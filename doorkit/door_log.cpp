#include "doorkit/door_log.h"

#include <unistd.h>

#include <cstdio>

#include "doorkit/helpers.h"
#include "platform/files/append_file.h"
#include "platform/files/dos_file.h"

namespace tarvelin::doorkit {

namespace {

// The four flag sets A to D as FlagBitText shows them, flag 1 first.
std::string FlagSets(const ExitInfoRecord& record) {
  std::string text;
  for (int set = 0; set < 4; ++set) {
    if (set > 0) text += ' ';
    text += FlagBitText(record.Flags(set)).view();
  }
  return text;
}

}  // namespace

namespace {

// text with every byte outside printable ASCII as \xNN; with quoted, also ", \, $ and `
// behind a backslash, so the quoted text reads back the same in a shell's double quotes.
std::string Shown(std::string_view text, bool quoted) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (quoted && (c == '"' || c == '\\' || c == '$' || c == '`')) {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string DoorLog::Quoted(std::string_view text) {
  return "\"" + Shown(text, true) + "\"";
}

void DoorLog::Open(std::string_view path, platform::Clock* clock) {
  clock_ = clock;
  path_.assign(path);
  if (!path_.empty() && path_[0] != '/') {
    const auto cwd = platform::CurrentDirectory();
    if (cwd) path_ = *cwd + "/" + path_;
  }
}

void DoorLog::Begin(std::string_view mode) {
  mode_.assign(mode);
}

void DoorLog::Write(std::string_view event) {
  if (path_.empty() || clock_ == nullptr) return;
  try {
    const platform::LocalDateTime t = clock_->Now();
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d node %s pid %ld: ", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, node_.c_str(),
                  static_cast<long>(::getpid()));
    std::string line = prefix;
    line += event;
    line += '\n';
    // Not checked: a log that cannot be written is left out, the session goes on.
    platform::AppendToFile(path_, line);
  } catch (...) {
  }
}

void DoorLog::NameNode(std::string_view node) {
  if (!node.empty()) node_ = std::string(node);
}

void DoorLog::SessionStart(const DoorSession& session, char node) {
  session_started_ = true;
  if (!enabled()) return;
  try {
    // The node the drop file names; without one, the node character of TARVELIN.CFG.
    if (!session.DropFileNode.empty()) {
      node_ = session.DropFileNode;
    } else if (node > ' ' && node < 0x7F) {
      node_ = std::string(1, node);
    }
    std::string event = "start: ";
    event += mode_;
    event += " mode, caller ";
    event += Quoted(session.UserFullName.view());
    if (session.LocalMode) {
      event += ", local";
    } else {
      event += ", port COM";
      event += std::to_string(session.ComPort + 1);
      event += " (";
      event += Quoted(session.BaudLine.view());
      event += ')';
    }
    if (!session.DropFileChoice.empty()) event += ", drop file " + session.DropFileChoice;
    if (!session.CharsetChoice.empty()) event += ", charset " + session.CharsetChoice;
    Write(event);
  } catch (...) {
  }
}

void DoorLog::Search(std::string_view field, std::string_view text, long hits, SearchEnd end) {
  if (!enabled()) return;
  try {
    std::string event = "search: ";
    for (const char c : field) event += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    event += ' ';
    event += Quoted(text);
    event += ", ";
    event += std::to_string(hits);
    event += hits == 1 ? " hit" : " hits";
    if (end == SearchEnd::kStoppedByCaller) event += ", stopped by the caller";
    if (end == SearchEnd::kCutShort) event += ", cut short";
    Write(event);
  } catch (...) {
  }
}

void DoorLog::VisitorCheck(std::string_view address, bool found, const ExitInfoRecord& before,
                           const ExitInfoRecord& after, int configured) {
  if (!enabled()) return;
  try {
    std::string event = "visitor: ";
    event += Quoted(address);
    event += found ? " found" : " not found";
    event += "; security ";
    event += std::to_string(before.Security());
    if (after.Security() != before.Security()) {
      event += " -> ";
      event += std::to_string(after.Security());
    }
    // Both levels: the caller's own one above the configured one is kept, and the line says
    // why nothing was raised.
    if (configured >= 0) event += " (configured " + std::to_string(configured) + ")";
    event += ", flags A-D ";
    event += FlagSets(before);
    if (FlagSets(after) != FlagSets(before)) {
      event += " -> ";
      event += FlagSets(after);
    }
    if (before.bytes == after.bytes) event += " (unchanged)";
    Write(event);
  } catch (...) {
  }
}

void DoorLog::SessionEnd(int code, std::string_view reason) {
  if (!enabled() || mode_.empty() || ended_) return;
  ended_ = true;
  try {
    std::string event = "end: exit ";
    event += std::to_string(code);
    event += ", ";
    event += Shown(reason, false);
    Write(event);
  } catch (...) {
  }
}

}  // namespace tarvelin::doorkit
