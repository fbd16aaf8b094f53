// The remote line layer: the kit's only contact with the caller's line. One driver call per
// character into the driver's transmit buffer; unless output is buffered (OUTBUFF=ON) each
// character first waits until the output buffer is empty (Line::WaitOutputEmpty).
#include "doorkit/kit.h"

namespace tarvelin::doorkit {

void DoorKit::FossilTransmit(std::uint8_t ch) {
  if (!line_) return;
  if (!session_.BufferedOutput) line_->WaitOutputEmpty();
  line_->Transmit(ch);
}

void DoorKit::FossilTransmitEach(std::string_view bytes) {
  if (line_) line_->TransmitEach(bytes, !session_.BufferedOutput);
}

std::uint8_t DoorKit::FossilReceive() {
  return line_ ? line_->Receive() : 0;
}

std::uint16_t DoorKit::FossilStatus() {
  return line_ ? line_->Status() : 0;
}

bool DoorKit::RemoteKeyWaiting() {
  return (FossilStatus() & platform::kStatusCharWaiting) != 0;
}

void DoorKit::FossilDeinit() {
  if (line_) line_->Release();
}

bool DoorKit::CarrierDetected() {
  return line_ != nullptr && line_->Carrier();
}

}  // namespace tarvelin::doorkit
