// A BBS node's directory for one end-to-end run: TARVELIN.CFG naming drop/ as the drop-file
// directory, QNL_DAT.BBS in the node directory (or in a directory that several nodes share),
// and drop/DORINFO1.DEF and drop/EXITINFO.BBS. Removed with everything in it at the end.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_process.h"
#include "nodelist/nodelist.h"
#include "support/dialogue_script.h"
#include "support/temp_dir.h"

namespace tarvelin::testing {

struct NodeFiles {
  std::vector<nodelist::NodelistEntry> systems = {};
  std::string exitinfo = std::string(476, '\0');
  std::string dorinfo = Dorinfo("COM1");
  char continue_prompt = 'N';
  std::string security = "50";  // the visiting sysop's level in TARVELIN.CFG
  // A directory, with its final "/", whose QNL_DAT.BBS the node uses; systems are then not
  // written.
  std::string shared_nodelist = {};
  // Drop files by name, for hosts that write others (DOOR32.SYS, DOOR.SYS): when given, drop/
  // holds exactly these (none for an empty map), and dorinfo and exitinfo are not written.
  std::optional<std::map<std::string, std::string>> drop_files = std::nullopt;
};

// count systems in zone 1, a hundred to a net (1/1 to 1/100, then 2/1, ...), all in Port Town;
// every harbor_every-th of them, the first included, is named "Harbor Light N" (none for 0),
// the others "System N", N counting from 0.
inline std::vector<nodelist::NodelistEntry> HarborSystems(int count, int harbor_every = 1) {
  std::vector<nodelist::NodelistEntry> list;
  list.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    nodelist::NodelistEntry e;
    e.zone = 1;
    e.net = static_cast<std::int16_t>(i / 100 + 1);
    e.node = static_cast<std::int16_t>(i % 100 + 1);
    e.name = harbor_every > 0 && i % harbor_every == 0 ? "Harbor Light " + std::to_string(i)
                                                       : "System " + std::to_string(i);
    e.city = "Port Town";
    e.phone = "1-555-0000";
    e.baud = 14400;
    list.push_back(e);
  }
  return list;
}

class NodeDir {
 public:
  explicit NodeDir(NodeFiles files = {}) : exitinfo_start(std::move(files.exitinfo)) {
    dir.MakeDir("drop");
    dir.Write("TARVELIN.CFG", Cfg(dir.Join("drop/"), files.shared_nodelist, '1', "Joe Sysop",
                                  files.continue_prompt, files.security));
    if (files.shared_nodelist.empty())
      dir.Write("QNL_DAT.BBS", nodelist::EncodeNodelist(files.systems));
    if (!files.drop_files) {
      dir.Write("drop/DORINFO1.DEF", files.dorinfo);
      dir.Write("drop/EXITINFO.BBS", exitinfo_start);
    } else {
      for (const auto& [name, contents] : *files.drop_files) dir.Write("drop/" + name, contents);
    }
  }

  // The door started in this directory with the arguments.
  DoorOptions Options(std::vector<std::string> args = {}) const {
    DoorOptions o;
    o.directory = dir.path();
    o.args = std::move(args);
    return o;
  }
  // drop/EXITINFO.BBS as it is now.
  std::string ExitInfo() const { return dir.Read("drop/EXITINFO.BBS"); }

  TempDir dir;
  const std::string exitinfo_start;
};

// As a caller with graphics: types the search text and Enter at the search prompt, then the
// field's key at the menu. False when either prompt does not come.
inline bool StartSearch(DoorProcess& door, std::string_view typed, std::string_view field_key) {
  if (!door.WaitFor(kPromptEnd)) return false;
  door.Send(std::string(typed) + "\r");
  if (!door.WaitFor(kMenuEnd)) return false;
  door.Send(field_key);
  return true;
}

}  // namespace tarvelin::testing
