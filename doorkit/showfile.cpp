// PLACEHOLDER: replaced by the display-file viewer.
#include "doorkit/kit.h"

namespace tarvelin::doorkit {

void DoorKit::ShowFile(std::uint8_t, std::uint8_t, std::uint8_t, std::string_view, std::string_view) {}

}  // namespace tarvelin::doorkit
