// PLACEHOLDER: replaced by the EXITINFO conversions and exit handler.
#include "doorkit/kit.h"
#include "platform/dos_file.h"

namespace tarvelin::doorkit {

std::uint32_t DoorKit::FileSizeOf(std::string_view name) {
  auto size = platform::DosRegularFileSize(name);
  return size ? static_cast<std::uint32_t>(*size) : 0;
}
void DoorKit::ConvertExitInfoToRa(std::string_view) {}
void DoorKit::ConvertExitInfoToQuickBbs(std::string_view) {}
void DoorKit::DoorExitHandler() {
  LocalWrite("\xFE De-initializing FOSSIL\r\n");
  FossilDeinit(session_.ComPort);
}

}  // namespace tarvelin::doorkit
