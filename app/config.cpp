#include "app/config.h"

#include <cerrno>
#include <cstdlib>

#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/files/io_error.h"
#include "platform/program_end.h"

namespace tarvelin::app {

void SetLightRedText(platform::Console& console) {
  console.SetTextAttr(static_cast<std::uint8_t>((console.TextAttr() & 0x70) | 12));
}

void StartupFailure(platform::Console& console, std::string_view message, int code,
                    std::string reason, const std::function<void()>& tell_caller) {
  console.ClrScr();
  console.WriteStandardOutput("\a");
  SetLightRedText(console);
  std::string line(message);
  line += "\r\n";
  console.WriteStandardOutput(line);
  if (tell_caller) tell_caller();
  platform::Halt(code, std::move(reason));
}

ProgramConfig LoadConfig(platform::Console& console, const std::function<void()>& tell_caller) {
  int error = 0;
  auto config = ReadConfig(&error);
  if (!config) {
    StartupFailure(
        console, "Configuration file not found!  Be sure to be in the TARVELIN directory!",
        platform::IoErrorForOpen(error),
        // "not found" only for a file that is not there: one that cannot be read is named so.
        platform::FileFailureText(
            error == ENOENT ? "TARVELIN.CFG not found in" : "cannot open TARVELIN.CFG in",
            platform::DirectoryShown(""), error),
        tell_caller);
  }
  if (config->DropTooLong) {
    StartupFailure(console, "TARVELIN_DROP is too long!", platform::kPathNotFound,
                   "TARVELIN_DROP is longer than " + std::to_string(kDropDirectoryCapacity) +
                       " characters: name the drop-file directory by a shorter path",
                   tell_caller);
  }
  return *config;
}

std::optional<ProgramConfig> ReadConfig(int* error) {
  platform::OpenFailure failure;
  auto file = platform::TextFile::Open("TARVELIN.CFG", &failure);
  if (!file) {
    *error = failure.error_number;
    return std::nullopt;
  }
  ProgramConfig c;
  c.Line1 = file->ReadLine(12);
  c.QuickBbsPath = file->ReadLine(66);
  if (const char* drop = std::getenv("TARVELIN_DROP"); drop != nullptr && *drop != '\0') {
    const std::string_view named(drop);
    c.DropTooLong = named.size() > kDropDirectoryCapacity;
    c.DropFromEnvironment = true;
    c.QuickBbsPath = named.substr(0, kDropDirectoryCapacity);
  }
  c.NodelistPath = file->ReadLine(66);
  c.NodeNumber = file->ReadCharLine();
  c.SysopName = file->ReadLine(66);
  c.BbsName = file->ReadLine(66);
  c.ContinuePrompt = file->ReadCharLine();
  c.VisitorSecurity = file->ReadLine(2);
  for (auto& mask : c.VisitorFlags) mask = file->ReadLine(8);
  doorkit::OrEnd(file->Close());
  return c;
}

}  // namespace tarvelin::app
