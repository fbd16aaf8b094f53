#include "platform/line/telnet_filter.h"

namespace tarvelin::platform {

namespace {
void Command(std::uint8_t verb, std::uint8_t option, std::string* to_peer) {
  to_peer->push_back(static_cast<char>(TelnetFilter::kIac));
  to_peer->push_back(static_cast<char>(verb));
  to_peer->push_back(static_cast<char>(option));
}
}  // namespace

void TelnetFilter::Start(std::string* to_peer) {
  // Offered, and counted as on: a client that agrees answers DO, which then needs no answer;
  // one that refuses answers DONT, which turns the option off again.
  echo_on_ = sga_on_ = true;
  Command(kWill, kOptEcho, to_peer);
  Command(kWill, kOptSuppressGoAhead, to_peer);
}

void TelnetFilter::Encode(std::uint8_t ch, std::string* to_peer) {
  if (ch == kIac) to_peer->push_back(static_cast<char>(kIac));
  to_peer->push_back(static_cast<char>(ch));
}

bool* TelnetFilter::OurOption(std::uint8_t option) {
  if (option == kOptEcho) return &echo_on_;
  if (option == kOptSuppressGoAhead) return &sga_on_;
  return nullptr;
}

void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option, std::string* to_peer) {
  bool* ours = OurOption(option);
  switch (verb) {
    case kDo:
      if (ours == nullptr) {
        Command(kWont, option, to_peer);
      } else if (!*ours) {
        *ours = true;
        Command(kWill, option, to_peer);
      }
      break;
    case kDont:
      if (ours != nullptr && *ours) {
        *ours = false;
        Command(kWont, option, to_peer);
      }
      break;
    case kWill:
      // The client's side stays off for every option: in particular it must not echo.
      Command(kDont, option, to_peer);
      break;
    default:  // WONT: the client's side is off already
      break;
  }
}

void TelnetFilter::AfterIac(std::uint8_t b, std::string* data) {
  if (b == kIac) {  // an escaped 0xFF is data
    after_cr_ = false;
    data->push_back(static_cast<char>(b));
    state_ = State::kData;
  } else if (b >= kWill && b <= kDont) {
    verb_ = b;
    state_ = State::kOption;
  } else if (b == kSb) {
    state_ = State::kSb;
  } else {
    state_ = State::kData;  // a two-byte command: dropped
  }
}

void TelnetFilter::Receive(const std::uint8_t* bytes, std::size_t n, std::string* data,
                           std::string* to_peer) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
          break;
        }
        if (after_cr_ && (b == '\n' || b == 0)) {
          after_cr_ = false;
          break;
        }
        after_cr_ = b == '\r';
        data->push_back(static_cast<char>(b));
        break;
      case State::kIac:
        AfterIac(b, data);
        break;
      case State::kOption:
        Negotiate(verb_, b, to_peer);
        state_ = State::kData;
        break;
      case State::kSb:
        if (b == kIac) state_ = State::kSbIac;
        break;
      case State::kSbIac:
        if (b == kSe) {
          state_ = State::kData;
        } else if (b == kIac) {
          state_ = State::kSb;  // an escaped 0xFF inside the subnegotiation
        } else {
          // A command inside an unfinished subnegotiation: the client broke it off. End it
          // and take the byte as the command it is, so a lost IAC SE cannot swallow all
          // further input.
          AfterIac(b, data);
        }
        break;
    }
  }
}

}  // namespace tarvelin::platform
