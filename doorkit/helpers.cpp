#include "doorkit/helpers.h"

#include "platform/ascii.h"
#include "platform/files/dos_file.h"

namespace tarvelin::doorkit {

namespace {
constexpr std::string_view kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendTwoDigits(Text255& out, int v) {
  out.Append(static_cast<char>('0' + (v / 10) % 10));
  out.Append(static_cast<char>('0' + v % 10));
}
}  // namespace

Text255 UpperCaseText(std::string_view text) {
  Text255 out(text);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = platform::AsciiUpper(out[i]);
  return out;
}

Text255 ProperCaseText(std::string_view text) {
  Text255 out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || out[i - 1] == ' ' || out[i - 1] == '-')
      out[i] = platform::AsciiUpper(out[i]);
    else
      out[i] = platform::AsciiLower(out[i]);
  }
  return out;
}

Text255 AddBackslash(std::string_view text) {
  Text255 out(text);
  if (!out.empty() && (out[out.size() - 1] == '\\' || out[out.size() - 1] == '/')) return out;
  // The separator the text already uses: "/" for a POSIX path, the backslash otherwise.
  out.Append(out.view().find('/') != std::string_view::npos ? '/' : '\\');
  return out;
}

bool FileExists(std::string_view name) {
  if (name.size() > 79) name = name.substr(0, 79);
  return platform::DosEntryExists(name);
}

Text255 DateText(const platform::LocalDateTime& now) {
  char buf[24];
  Text255 out(kDayNames[static_cast<std::size_t>(now.day_of_week % 7)]);
  out.Append(", ");
  out.Append(
      kMonthNames[static_cast<std::size_t>(now.month >= 1 && now.month <= 12 ? now.month : 0)]);
  out.Append(" ");
  out.Append(DecimalText(now.day, buf));
  out.Append(", ");
  out.Append(DecimalText(now.year, buf));
  return out;
}

Text255 TimeText(const platform::LocalDateTime& now) {
  Text255 out;
  AppendTwoDigits(out, now.hour);
  out.Append(':');
  AppendTwoDigits(out, now.minute);
  out.Append(':');
  AppendTwoDigits(out, now.second);
  return out;
}

Text<8> FlagBitText(std::uint8_t flags) {
  Text<8> out;
  for (int bit = 0; bit < 8; ++bit) out.Append((flags >> bit) & 1 ? 'X' : '-');
  return out;
}

}  // namespace tarvelin::doorkit
