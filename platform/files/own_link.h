// Which symbolic links a program follows where it writes. Its files may lie in a directory that
// other accounts can write to (a sticky /tmp, a shared log directory, the door account's
// directory written by root under sudo), where anyone may put a link in a file's place. A link
// at the last component of the path is therefore followed only when it belongs to the account
// the program runs as (its effective user) or to root: a link the sysop made works, one that
// another account planted is never followed, and nothing is written through it. Links further
// up the path are the directories' own business and are followed as always.
#pragma once

#include <string>

namespace tarvelin::platform {

// The link at path may be followed: opened as the link itself, it belongs to the account we run
// as or to root. Its target, as the link gives it, in *target. The owner and the target are read
// from the one link opened, so a link swapped in meanwhile is never the one followed. False for
// anything else: no link, a link of another account, one that cannot be read.
bool ReadOwnLink(const std::string& path, std::string* target);

enum class LinkFollow {
  kFollowed,     // *path is the file itself (or the name a link points to that is missing)
  kForeignLink,  // *path is a link of another account, not followed
  kLoop,         // too many links (errno ELOOP)
};

// Follows the links at the last component of *path, each only as ReadOwnLink allows, leaving
// in *path what the result says. A relative target is taken in the link's directory.
LinkFollow FollowOwnLinks(std::string* path);

// "/tmp/x is a symbolic link of another account (nobody, uid 65534): not followed", for a
// message about a link that FollowOwnLinks refused.
std::string ForeignLinkText(const std::string& link);

}  // namespace tarvelin::platform
