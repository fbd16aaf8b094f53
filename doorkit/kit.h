// The door kit: everything a door needs around its own logic. One DoorKit object holds the
// session state and the platform services (line, local console, clock, waiting), so tests
// build their own kit with fakes. Operation names are the kit's defined names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/colour.h"
#include "doorkit/door_log.h"
#include "doorkit/dropfile/dropfile.h"  // WholeNumberValue
#include "doorkit/input.h"
#include "doorkit/kit_exitinfo.h"
#include "doorkit/remote_line.h"
#include "doorkit/session.h"
#include "doorkit/showfile.h"
#include "doorkit/text.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "platform/waiter.h"

namespace tarvelin::doorkit {

// The line end of the common writer: CR LF after the text, or the cursor stays behind it.
enum class WriteMode : std::uint8_t { kCrLf, kNoCrLf };

// A text in one colour, one of the runs of a line that WriteRuns writes.
struct ColourRun {
  std::uint8_t back, fore, blink;
  std::string_view text;
};

class NodeLock;

// How long a door's last line (a start-up failure's, visitor mode's "not available") stays
// before the door ends, unless a key comes first: some hosts draw their menu over the screen
// the moment the door has ended.
inline constexpr int kLastLineMs = 5000;

struct KitServices {
  platform::Console* console = nullptr;
  platform::Clock* clock = nullptr;
  platform::EventWaiter* waiter = nullptr;
  // Opens the caller's line for the port the drop file names (0..3 for COM1..COM4), and the
  // line the drop file itself names for it ("fd:N" for a DOOR32.SYS comm handle; empty for
  // none). Called once, when the session start finds a remote session. May return a line
  // without carrier.
  std::function<std::unique_ptr<platform::Line>(int port, std::string_view drop_file_line)>
      open_line;
  // The monotonic clock in milliseconds, for the caller's ESC timeout and the character-set
  // question; platform::MonotonicMs when not given.
  std::function<std::int64_t()> monotonic_ms;
  // The environment (OUTBUFF, TARVELIN_LOG, TARVELIN_CHARSET); nullptr for an unset variable.
  std::function<const char*(const char*)> get_env;
  // A line for the sysop that is no end (a stale drop file passed over), for standard error
  // where it is not the caller's; none when empty.
  std::function<void(const std::string&)> notice;
};

class DoorKit {
 public:
  explicit DoorKit(KitServices services);
  ~DoorKit();
  DoorKit(const DoorKit&) = delete;
  DoorKit& operator=(const DoorKit&) = delete;

  DoorSession& session() { return session_; }
  const DoorSession& session() const { return session_; }
  platform::Console& console() { return *services_.console; }
  platform::Clock& clock() { return *services_.clock; }
  // The caller's line (nullptr until a remote session opens one). Tests may attach a fake line
  // that the kit does not own.
  platform::Line* line() { return remote_.line(); }
  void UseLine(platform::Line* line) { remote_.Use(line); }
  // The sysop's log (TARVELIN_LOG), opened by DoorKitStart; writes nothing without the variable.
  DoorLog& door_log() { return door_log_; }

  // ---- Kit start-up, time keeping and exit ----
  void DoorKitStart();
  void SetSessionDefaults();
  void SessionTick();
  void MinuteElapsed();
  // The exit procedure: converts EXITINFO.BBS back when it was converted, resets the caller's
  // attributes, writes the closing line and releases the line. RunProgram calls it once at every
  // end.
  void DoorExitHandler();

  // ---- EXITINFO record and conversion ----
  void ConvertExitInfoToRa(std::string_view name);
  void ConvertExitInfoToQuickBbs(std::string_view name);

  // ---- Remote line (remote_line.h) ----
  void FossilTransmit(std::uint8_t ch);
  // FossilTransmit for each character, in order.
  void FossilTransmitEach(std::string_view bytes);
  std::uint8_t FossilReceive();
  std::uint16_t FossilStatus();
  bool RemoteKeyWaiting();
  // The caller's character set from TARVELIN_CHARSET: "utf-8", or "auto", which asks the
  // caller's terminal (with graphics on) whether it decodes UTF-8; CP437 otherwise. Called by
  // the session start once the caller's line is open.
  void ChooseCallerCharset();
  // Releases the line. The driver's port number is not needed: the line knows itself.
  void FossilDeinit();
  bool CarrierDetected();

  // ---- Text output and colour ----
  void WriteCrLf(std::uint8_t back, std::uint8_t fore, std::uint8_t blink, std::string_view text);
  void WriteNoCrLf(std::uint8_t back, std::uint8_t fore, std::uint8_t blink, std::string_view text);
  void WriteWithMode(std::string_view text, WriteMode mode, std::uint8_t back, std::uint8_t fore,
                     std::uint8_t blink);
  // The runs one after another, each as WriteNoCrLf writes it (its colour's sequence where the
  // colour changes, its text cut to 255 characters), and with kCrLf the CR LF after the last
  // run as WriteCrLf adds it: the same bytes as one write per run, handed to the line and the
  // console in one piece, with the session's tick before and after.
  void WriteRuns(std::span<const ColourRun> runs, WriteMode mode);
  void SetColor(std::uint8_t back, std::uint8_t fore, std::uint8_t blink);
  void NewLine();
  void EraseChar(char ch);
  void ClearScreen();
  // The caller's terminal back to its own attributes (SGR 0), for a caller with graphics who
  // was sent a colour and whose line is still up (no hang-up, no terminating signal): the
  // door's colours are not left behind on the caller's screen.
  void ResetCallerAttributes();
  // One character (or a run) to the local console: the standard output stream.
  void LocalWrite(std::string_view bytes);
  // Text to the caller (unless the session is local) and to the local console.
  void WriteToBoth(std::string_view bytes);

  // ---- Keyboard and line input (input.h) ----
  std::uint8_t GetKey();
  std::uint8_t ReadEitherKey();
  Text255 InputLine(std::string_view echo, TypedCase letters, int max_len,
                    EmptyEnter empty_enter = EmptyEnter::kEndsTheLine);
  void PauseForKey(std::string_view prompt, std::uint8_t fore);

  // ---- Status line and sysop window ----
  void DrawStatusLine();
  void ShowSysopWindow();

  // ---- Display files ----
  void ShowFile(std::uint8_t text_colour, PauseMode pause_mode, std::uint8_t prompt_colour,
                std::string_view file_name, std::string_view directory);

  // ---- Drop-file session start ----
  void StartDoorSession(std::string_view directory, char node_char);
  // After a start-up failure, before the session: where the caller's line can be known
  // (TARVELIN_LINE names it, or the drop file in the drop-file directory does, read under the
  // node's lock), opens it, sends text and CR LF, and waits up to wait_ms for a key (see
  // AwaitKeyWithin). Whatever fails on the way (no such line, the node busy, no drop file)
  // leaves the caller untold and the failure's own end standing. directory_known false: there
  // is no drop-file directory to read (TARVELIN.CFG could not be read, TARVELIN_DROP unset).
  void TellCallerBeforeSession(bool directory_known, std::string_view directory, char node_char,
                               std::string_view text, int wait_ms);
  // Waits up to ms for a key from the caller or at the local keyboard, which is taken and
  // dropped with everything the caller sent with it; a hang-up ends the wait at once.
  void AwaitKeyWithin(int ms);
  // The drop-file directory with its separator; ends the program when it cannot be entered.
  static Text255 DirectoryPrefix(std::string_view directory);
  // Ends the program (exit code 0, with its reason) when the drop file's port line leaves the
  // session local and the local console has no keyboard.
  void EndLocalSessionWithoutKeyboard(const dropfile::SessionValues& values,
                                      std::string_view drop_file_name);
  // The port the session takes from the drop file's values: a local DOOR32.SYS or DOOR.SYS
  // gives way to a line the sysop names for COM1.
  std::pair<dropfile::Port, std::uint8_t> SessionPort(const dropfile::SessionValues& v) const;

 private:
  InputHooks KitInputHooks();
  // The caller's line as TARVELIN_LINE or the drop file in the directory names it, opened;
  // nullptr for a local session. Ends the program (caught by TellCallerBeforeSession) where the
  // directory, its lock or its drop file cannot be had.
  std::unique_ptr<platform::Line> OpenLineBeforeSession(bool directory_known,
                                                        std::string_view directory, char node_char);
  // The values of the drop file a session would use, read under the node's lock when locked;
  // the door log names the node from them. nullopt when there is no drop file. Ends the
  // program where the directory or its lock cannot be had.
  std::optional<dropfile::SessionValues> DropFileBeforeSession(std::string_view directory,
                                                               char node_char, bool locked);
  // The session values of the drop file, stored as DORINFO's are.
  void StoreDropFileValues(const dropfile::SessionValues& values);
  // Steps of the session start: the caller's record read from EXITINFO.BBS (converted first
  // when it is in the BBS's 644-byte layout), the caller's line opened.
  void ReadCallersExitInfo();
  void OpenCallersLine();

  KitServices services_;
  DoorSession session_;
  RemoteLine remote_;  // the caller's line and keys
  KeyInput input_;     // the keys of either side, and the wait for them
  DoorLog door_log_;
  std::string drop_file_line_;  // the line a DOOR32.SYS comm handle names, for open_line
  // A colour sequence has gone out (graphics on): until then the caller's terminal shows its
  // own colours, whatever colour the session remembers.
  bool colour_sent_ = false;
  std::unique_ptr<NodeLock> node_lock_;  // taken by the session start
  ExitInfoFile exitinfo_file_{services_.console, services_.clock};
  // What SessionTick last read: the clock's second mark, and whether the time was before the
  // last second of its minute.
  std::int64_t tick_second_mark_ = platform::Clock::kNoSecondMark;
  bool tick_before_59_ = false;
};

}  // namespace tarvelin::doorkit
