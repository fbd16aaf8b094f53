#include "app/config.h"

#include "doorkit/exit_codes.h"
#include "doorkit/file_end.h"
#include "platform/end_report.h"
#include "platform/files/dos_file.h"
#include "platform/program_end.h"

namespace tarvelin::app {

void SetLightRedText(platform::Console& console) {
  console.SetTextAttr(static_cast<std::uint8_t>((console.TextAttr() & 0x70) | 12));
}

void StartupFailure(platform::Console& console, std::string_view message, std::string reason) {
  console.ClrScr();
  console.WriteStandardOutput("\a");
  SetLightRedText(console);
  std::string line(message);
  line += "\r\n";
  console.WriteStandardOutput(line);
  platform::Halt(doorkit::kExitNormal, std::move(reason));
}

ProgramConfig LoadConfig(platform::Console& console) {
  int error = 0;
  auto config = ReadConfig(&error);
  if (!config) {
    StartupFailure(console,
                   "Configuration file not found!  Be sure to be in the TARVELIN directory!",
                   platform::FileFailureText("TARVELIN.CFG not found in",
                                             platform::DirectoryShown(""), error));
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
