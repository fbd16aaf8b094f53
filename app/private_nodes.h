// Private.Nod: the sysop's list of systems whose result lines the search never shows.
//
// A DOS text file in the door's directory, one system per line as net/node without a zone,
// for example "240/5" or "-1/0". Blanks around an entry are ignored, lines that start with ";"
// or "#" are comments, blank lines are skipped, and a line that is not a net/node pair
// (digits, "/", digits, each number with an optional leading minus) is skipped as well.
// At most 100 entries are kept; further ones are ignored. An entry is compared as text with
// the result's net/node address, so "0240/5" never matches 240/5.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "doorkit/text.h"

namespace tarvelin::app {

struct PrivateNodes {
  static constexpr std::size_t kMaxEntries = 100;
  std::vector<doorkit::Text<255>> entries;
  bool Contains(std::string_view net_node) const;
};

inline constexpr std::string_view kPrivateNodesName = "Private.Nod";

// Adds one line of the file to the list when it holds a net/node entry and there is room.
void AddPrivateNodeLine(PrivateNodes& list, std::string_view line);

// Reads the list from the named file. Without a regular file of that name (none, or a
// directory, a FIFO or a device in its place) the list is empty. A file that cannot be read
// ends the program with the I/O error, like every other file of the door.
PrivateNodes ReadPrivateNodes(std::string_view dos_name);

}  // namespace tarvelin::app
