// The telnet side of a raw telnet connection with no BBS in front: commands are taken out of
// the caller's bytes and answered, the door's 0xFF bytes are doubled, and the client's end of
// line (CR LF or CR NUL) arrives as the CR that a modem caller's Enter gives.
//
// A filter of our own rather than libtelnet: the door needs no option beyond ECHO and
// SUPPRESS-GO-AHEAD on our side, and no subnegotiation at all. libtelnet (Debian's 0.21) buffers
// every subnegotiation a peer sends and hands ZMP, TTYPE, ENVIRON and MSSP bodies to parsers of
// its own whether or not the option was ever agreed, so untrusted bytes reach code we do not
// use (its MSSP parser has been reported reading a byte past its buffer); it does not turn
// CR LF / CR NUL into CR either. This filter keeps no buffer, only a few bytes of state, and
// does no I/O: bytes in, the caller's data and our answers out, so it can be fuzzed.
//
// Negotiation: when the connection opens we offer WILL ECHO and WILL SUPPRESS-GO-AHEAD, which
// puts clients into character mode. A DO for either is agreed (answered only when it changes
// our state), a DONT turns it off (WONT, once). Every other DO is refused with WONT, every WILL
// with DONT; WONT and DONT for an option that is off need no answer (so no negotiation loop).
// Subnegotiations and two-byte commands (NOP, GA, AYT, BREAK, ...) are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvelin::platform {

class TelnetFilter {
 public:
  static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                kSb = 250, kSe = 240;
  static constexpr std::uint8_t kOptEcho = 1, kOptSuppressGoAhead = 3;

  // Our opening offer, to be sent before anything else.
  void Start(std::string* to_peer);
  // Feeds bytes received from the peer. The caller's data is appended to *data (never longer
  // than the input), our answers to *to_peer. Sequences may be split anywhere across calls.
  void Receive(const std::uint8_t* bytes, std::size_t n, std::string* data, std::string* to_peer);
  // Appends one character of the door's output, 0xFF doubled.
  static void Encode(std::uint8_t ch, std::string* to_peer);

  bool echo_on() const { return echo_on_; }
  bool suppress_go_ahead_on() const { return sga_on_; }

 private:
  enum class State : std::uint8_t { kData, kIac, kOption, kSb, kSbIac };
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string* to_peer);
  bool* OurOption(std::uint8_t option);
  // The byte after an IAC (also after an IAC that breaks off a subnegotiation).
  void AfterIac(std::uint8_t b, std::string* data);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;  // WILL/WONT/DO/DONT waiting for its option byte
  bool after_cr_ = false;  // the last data byte was CR: a following LF or NUL is dropped
  bool echo_on_ = false;   // our side's options, on once offered and not refused
  bool sga_on_ = false;
};

}  // namespace tarvelin::platform
