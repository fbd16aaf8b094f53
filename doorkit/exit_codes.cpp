#include "doorkit/exit_codes.h"

namespace tarvelin::doorkit {

std::string EndingText(int code, bool session_started) {
  const EndingWhen now = session_started ? EndingWhen::kInSession : EndingWhen::kBeforeSession;
  for (const Ending& e : kEndings) {
    if (e.code == code && (e.when == EndingWhen::kAlways || e.when == now))
      return std::string(e.meaning);
  }
  std::string_view meaning = "other";
  for (const IoErrorMeaning& e : kIoErrorMeanings) {
    if (e.code == code) meaning = e.meaning;
  }
  return "I/O error " + std::to_string(code) + " (" + std::string(meaning) + ")";
}

std::string EndWords(const platform::ProgramEnd& end, bool session_started) {
  return end.reason().empty() ? EndingText(end.code(), session_started) : end.reason();
}

}  // namespace tarvelin::doorkit
