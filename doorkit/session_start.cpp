// PLACEHOLDER: replaced by the drop-file session start.
#include "doorkit/kit.h"

namespace tarvelin::doorkit {

void DoorKit::StartDoorSession(std::string_view, char) {}
Text255 DoorKit::DirectoryPrefix(std::string_view directory) { return Text255(directory); }

}  // namespace tarvelin::doorkit
