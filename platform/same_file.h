// Whether two descriptors lead to the same file: one open object (the same device and inode),
// or two names of one character device (the same device number), as a terminal is when opened
// once as /dev/pts/3 and once through another name. Terminal modes belong to the device, so
// whoever sets and restores them must treat such a pair as one.
#pragma once

namespace tarvelin::platform {

bool SameFile(int fd_a, int fd_b);

}  // namespace tarvelin::platform
