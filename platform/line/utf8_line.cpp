#include "platform/line/utf8_line.h"

#include "platform/ascii.h"
#include "platform/cp437.h"

namespace tarvelin::platform {

namespace {

class Utf8Line final : public Line {
 public:
  explicit Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  void Transmit(std::uint8_t ch) override {
    if (ch < 128) {
      inner_->Transmit(ch);
      return;
    }
    std::string bytes;
    AppendCallerUtf8(ch, &bytes);
    for (char b : bytes) inner_->Transmit(static_cast<std::uint8_t>(b));
  }
  void WaitOutputEmpty() override { inner_->WaitOutputEmpty(); }
  std::uint8_t Receive() override { return inner_->Receive(); }
  std::uint16_t Status() override { return inner_->Status(); }
  bool Carrier() override { return inner_->Carrier(); }
  void Release() override { inner_->Release(); }
  void Flush() override { inner_->Flush(); }
  void DiscardInput() override { inner_->DiscardInput(); }
  void SetBuffered(bool on) override { inner_->SetBuffered(on); }
  int PollFd() const override { return inner_->PollFd(); }
  int MaxWaitMs() const override { return inner_->MaxWaitMs(); }

 private:
  std::unique_ptr<Line> inner_;
};

}  // namespace

void AppendCallerUtf8(std::uint8_t ch, std::string* out) {
  if (ch < 128) {
    out->push_back(static_cast<char>(ch));
  } else {
    AppendUtf8(*out, Cp437ToUnicode(ch));
  }
}

std::unique_ptr<Line> MakeUtf8Line(std::unique_ptr<Line> inner) {
  return std::make_unique<Utf8Line>(std::move(inner));
}

bool CharsetIsUtf8(const char* value) {
  if (value == nullptr) return false;
  return EqualIgnoringCase(value, "utf-8") || EqualIgnoringCase(value, "utf8");
}

}  // namespace tarvelin::platform
