#include "nodelist/compile_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files/dos_file.h"

namespace tarvelin::nodelist {

namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::size_t kMaxNoteBytes = 1 << 20;  // far more than any number of lists gives

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The year, month, day, hour, minute and second of a time in UTC.
void CivilFromTime(std::int64_t t, int* year, int* month, int* day, int* hms) {
  std::int64_t days = t / kDay;
  std::int64_t rest = t % kDay;
  if (rest < 0) rest += kDay, --days;
  *hms = static_cast<int>(rest);
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (*month <= 2));
}

bool Number(std::string_view text, std::uint64_t max, std::uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > max) return false;
  }
  *out = v;
  return true;
}

// "2026-12-20T19:57:28Z" as seconds since the epoch.
std::optional<std::int64_t> ParseUtc(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  std::uint64_t y, mo, d, h, mi, s;
  if (!Number(text.substr(0, 4), 9999, &y) || !Number(text.substr(5, 2), 12, &mo) ||
      !Number(text.substr(8, 2), 31, &d) || !Number(text.substr(11, 2), 23, &h) ||
      !Number(text.substr(14, 2), 59, &mi) || !Number(text.substr(17, 2), 60, &s) || mo == 0 ||
      d == 0)
    return std::nullopt;
  return DaysFromCivil(static_cast<std::int64_t>(y), static_cast<unsigned>(mo),
                       static_cast<unsigned>(d)) *
             kDay +
         static_cast<std::int64_t>(h * 3600 + mi * 60 + s);
}

// The next field of a line: the text up to the next blank, which is consumed.
std::string_view Field(std::string_view* rest) {
  const std::size_t blank = rest->find(' ');
  const std::string_view field = rest->substr(0, blank);
  rest->remove_prefix(blank == std::string_view::npos ? rest->size() : blank + 1);
  return field;
}

// The name as a line of the note holds it: control characters shown as "?".
std::string NoteName(std::string_view name) {
  std::string text;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    text += u < 32 || u == 127 ? '?' : c;
  }
  return text;
}

bool ParseListLine(std::string_view rest, CompiledList* list) {
  const std::string_view date = Field(&rest), crc = Field(&rest), check = Field(&rest),
                         systems = Field(&rest);
  std::uint64_t v = 0;
  if (date != "-") {
    if (date.size() != 8 || date[4] != '-' || !Number(date.substr(0, 4), 9999, &v)) return false;
    list->year = static_cast<int>(v);
    if (!Number(date.substr(5), 366, &v) || v == 0) return false;
    list->day = static_cast<int>(v);
  }
  if (crc != "-") {
    if (!Number(crc, 0xFFFF, &v)) return false;
    list->stated_crc = static_cast<int>(v);
  }
  if (check != "ok" && check != "mismatch" && check != "none") return false;
  list->check = std::string(check);
  if (!Number(systems, UINT64_MAX / 10, &v)) return false;
  list->systems = v;
  if (rest.empty()) return false;
  list->name = std::string(rest);
  return true;
}

}  // namespace

std::int64_t OrdinalDayTime(int year, int day) {
  return (DaysFromCivil(year, 1, 1) + day - 1) * kDay;
}

std::int64_t CompiledList::DayTime() const {
  return OrdinalDayTime(year, day);
}

int YearForDay(int day, std::int64_t when) {
  int year, month, mday, hms;
  CivilFromTime(when, &year, &month, &mday, &hms);
  int best = year;
  std::int64_t best_distance = INT64_MAX;
  for (int y = year - 1; y <= year + 1; ++y) {
    const std::int64_t distance = std::abs(OrdinalDayTime(y, day) - when);
    if (distance < best_distance) best = y, best_distance = distance;
  }
  return best;
}

std::string CompileNotePath(std::string_view nodelist_path) {
  std::string path(nodelist_path);
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) path.erase(dot);
  const std::string_view name = std::string_view(path).substr(slash + 1);
  const bool lower = name.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos &&
                     name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
  path += lower ? ".src" : ".SRC";
  return platform::ResolveDosName(path);
}

std::string FormatCompileNote(const CompileNote& note) {
  int year, month, day, hms;
  CivilFromTime(note.compiled, &year, &month, &day, &hms);
  char line[96];
  std::snprintf(line, sizeof line, "compiled %04d-%02d-%02dT%02d:%02d:%02dZ\n", year, month, day,
                hms / 3600, hms / 60 % 60, hms % 60);
  std::string text = "# tarvelin-nlc: the lists the nodelist beside this note was compiled from\n";
  text += line;
  for (const CompiledList& list : note.lists) {
    text += "list ";
    if (list.has_date()) {
      std::snprintf(line, sizeof line, "%04d-%03d ", list.year, list.day);
      text += line;
    } else {
      text += "- ";
    }
    text += list.stated_crc < 0 ? std::string("-") : std::to_string(list.stated_crc);
    text += " " + list.check + " " + std::to_string(list.systems) + " " + NoteName(list.name);
    text += "\n";
  }
  for (const SkippedList& skipped : note.skipped)
    text += std::string("skipped ") + (skipped.newest ? "newest " : "other ") +
            NoteName(skipped.name) + "\n";
  return text;
}

std::optional<CompileNote> ParseCompileNote(std::string_view text, std::string* error) {
  CompileNote note;
  bool have_time = false;
  for (int number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::string_view keyword = Field(&line);
    const auto fail = [&](std::string_view what) {
      *error = "line " + std::to_string(number) + ": " + std::string(what);
      return std::nullopt;
    };
    if (keyword == "compiled") {
      const auto when = ParseUtc(line);
      if (!when) return fail("the time is not of the form 2026-12-20T19:57:28Z");
      note.compiled = *when;
      have_time = true;
    } else if (keyword == "list") {
      CompiledList list;
      if (!ParseListLine(line, &list))
        return fail("not of the form \"list YYYY-DDD CRC CHECK SYSTEMS NAME\"");
      note.lists.push_back(std::move(list));
    } else if (keyword == "skipped") {
      const std::string_view kind = Field(&line);
      if ((kind != "newest" && kind != "other") || line.empty())
        return fail("not of the form \"skipped newest|other NAME\"");
      note.skipped.push_back(SkippedList{kind == "newest", std::string(line)});
    }
  }
  if (!have_time) {
    *error = "no \"compiled\" line";
    return std::nullopt;
  }
  return note;
}

std::optional<CompileNote> ReadCompileNote(std::string_view nodelist_path, std::string* error) {
  const std::string path = CompileNotePath(nodelist_path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error_number = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    *error = "cannot read " + path + ": " +
             (fd >= 0 ? std::string("not a regular file") : std::strerror(error_number));
    return std::nullopt;
  }
  std::string text;
  char buf[16384];
  while (text.size() <= kMaxNoteBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > kMaxNoteBytes) {
    *error = path + ": larger than a compile note can be";
    return std::nullopt;
  }
  std::string why;
  auto note = ParseCompileNote(text, &why);
  if (!note) *error = path + ": " + why;
  return note;
}

}  // namespace tarvelin::nodelist
