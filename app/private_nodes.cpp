#include "app/private_nodes.h"

#include "doorkit/file_end.h"
#include "platform/ascii.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"

namespace tarvelin::app {

namespace {

// An optional minus followed by at least one digit, nothing else.
bool IsNumber(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool PrivateNodes::Contains(std::string_view net_node) const {
  for (const auto& entry : entries) {
    if (entry == net_node) return true;
  }
  return false;
}

void AddPrivateNodeLine(PrivateNodes& list, std::string_view line) {
  line = platform::TrimBlanks(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return;
  const std::size_t slash = line.find('/');
  if (slash == std::string_view::npos) return;
  if (!IsNumber(line.substr(0, slash)) || !IsNumber(line.substr(slash + 1))) return;
  if (list.entries.size() >= PrivateNodes::kMaxEntries) return;
  list.entries.emplace_back(line);
}

PrivateNodes ReadPrivateNodes(std::string_view dos_name) {
  PrivateNodes list;
  // A directory, a FIFO or a device in its place is no list: the same as none.
  if (!platform::DosRegularFileSize(dos_name)) return list;
  platform::TextFile file = doorkit::OpenOrEnd<platform::TextFile>(dos_name);
  while (!file.AtEnd()) AddPrivateNodeLine(list, file.ReadLine(255));
  doorkit::OrEnd(file.Close());
  return list;
}

}  // namespace tarvelin::app
