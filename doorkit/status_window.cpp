// PLACEHOLDER: replaced by the status line and sysop window.
#include "doorkit/kit.h"

namespace tarvelin::doorkit {

void DoorKit::DrawStatusLine() {}
void DoorKit::ShowSysopWindow() {}

}  // namespace tarvelin::doorkit
