#include "tools/nlc/internet_address.h"

#include <array>

#include "platform/ascii.h"

namespace tarvelin::nlc {

namespace {

struct Protocol {
  std::string_view flag;
  std::string_view default_port;
};
constexpr std::array<Protocol, 3> kProtocols = {
    {{"IBN", "24554"}, {"ITN", "23"}, {"IFC", "60179"}}};

bool IsPort(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The value of a flag "NAME" or "NAME:value": true with *value set ("" for none) when the
// field is that flag.
// name is in capitals: a letter of the field matches in either case when its lower-case bit
// is cleared, and nothing else does.
bool FlagValue(std::string_view field, std::string_view name, std::string_view* value) {
  if (field.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((field[i] & ~0x20) != name[i]) return false;
  const std::string_view rest = field.substr(name.size());
  if (rest.empty()) {
    *value = {};
    return true;
  }
  if (rest.front() != ':') return false;
  *value = rest.substr(1);
  return true;
}

// Host and port of a protocol flag's value: "port", "host", "host:port", "[v6]" or "[v6]:port".
void SplitHostPort(std::string_view value, std::string_view* host, std::string_view* port) {
  *host = {};
  *port = {};
  if (value.empty()) return;
  if (IsPort(value)) {
    *port = value;
    return;
  }
  if (value.front() == '[') {
    const std::size_t close = value.find(']');
    if (close != std::string_view::npos) {
      *host = value.substr(0, close + 1);
      std::string_view rest = value.substr(close + 1);
      if (rest.size() > 1 && rest.front() == ':' && IsPort(rest.substr(1))) *port = rest.substr(1);
      return;
    }
  }
  const std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos && value.find(':') == colon &&
      IsPort(value.substr(colon + 1))) {
    *host = value.substr(0, colon);
    *port = value.substr(colon + 1);
    return;
  }
  *host = value;
}

void AppendUpper(std::string_view s, std::string* out) {
  const std::size_t at = out->size();
  out->resize(at + s.size());
  for (std::size_t i = 0; i < s.size(); ++i) (*out)[at + i] = platform::AsciiUpper(s[i]);
}

}  // namespace

bool IsUnpublishedPhone(std::string_view phone) {
  phone = platform::TrimBlanks(phone);
  if (platform::EqualIgnoringCase(phone, "-Unpublished-")) return true;
  bool zero = false;
  for (char c : phone) {
    if (c == '0')
      zero = true;
    else if (c != '-')
      return false;
  }
  return zero;
}

void InternetAddress(std::string_view flags, std::string* address) {
  address->clear();
  std::string_view ina;
  bool have_ina = false;
  std::array<bool, kProtocols.size()> listed{};
  std::array<std::string_view, kProtocols.size()> values{};
  // All flags first: INA may come after the protocol flags, and the protocol order decides.
  while (true) {
    const std::size_t comma = flags.find(',');
    const std::string_view field = platform::TrimBlanks(flags.substr(0, comma));
    std::string_view value;
    // Every flag looked for starts with I; most fields of a line are other flags.
    if (!field.empty() && platform::AsciiUpper(field.front()) == 'I') {
      if (!have_ina && FlagValue(field, "INA", &value) && !value.empty()) {
        ina = value;
        have_ina = true;
      }
      for (std::size_t p = 0; p < kProtocols.size(); ++p)
        if (!listed[p] && FlagValue(field, kProtocols[p].flag, &value)) {
          listed[p] = true;
          values[p] = value;
        }
    }
    if (comma == std::string_view::npos) break;
    flags.remove_prefix(comma + 1);
  }
  for (std::size_t p = 0; p < kProtocols.size(); ++p) {
    if (!listed[p]) continue;
    std::string_view host, port;
    SplitHostPort(values[p], &host, &port);
    if (host.empty()) host = ina;
    if (host.empty()) continue;
    AppendUpper(host, address);
    if (!port.empty() && port != kProtocols[p].default_port) {
      *address += ':';
      *address += port;
    }
    return;
  }
  if (have_ina) AppendUpper(ina, address);
}

std::string InternetAddress(std::string_view flags) {
  std::string address;
  InternetAddress(flags, &address);
  return address;
}

}  // namespace tarvelin::nlc
