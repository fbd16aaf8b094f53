// The banner, the instructions and the help: the built-in texts, or the sysop's display files.
#include "app/banner.h"

#include "doorkit/helpers.h"

namespace tarvelin::app {

namespace {

using namespace doorkit::colour;

constexpr std::string_view kInstructionsFile = "Instruct.TXT";
constexpr std::string_view kHelpFile = "Help.TXT";

// Display files are shown in cyan, without page pauses, from the current directory.
void ShowDisplayFile(doorkit::DoorKit& kit, std::string_view name) {
  kit.ShowFile(kCyan, doorkit::PauseMode::kNone, /*prompt_colour=*/0, name, "");
}

void WriteLine(doorkit::DoorKit& kit, std::string_view text) {
  kit.WriteCrLf(kBlack, kCyan, kSteady, text);
}

}  // namespace

void ShowBanner(doorkit::DoorKit& kit, std::string_view sysop_name) {
  kit.ClearScreen();
  kit.DrawStatusLine();
  kit.WriteCrLf(kBlack, kPink, kSteady, "Tarvelin v1.41");
  kit.NewLine();
  kit.WriteNoCrLf(kBlack, kLightCyan, kSteady, "Sysop : ");
  kit.WriteCrLf(kBlack, kWhite, kSteady, sysop_name);
  kit.NewLine();
}

void ShowInstructions(doorkit::DoorKit& kit) {
  if (doorkit::FileExists(kInstructionsFile)) {
    ShowDisplayFile(kit, kInstructionsFile);
    return;
  }
  WriteLine(kit, "Tarvelin is very simple to use. You just have to enter a search string and");
  WriteLine(kit, "Tarvelin will show you a list of all BBSs that have the name, phone number");
  WriteLine(kit, "Net/Node number, city or baud  rate corresponding to the  string you  have");
  WriteLine(kit, "entered.");
}

void ShowHelp(doorkit::DoorKit& kit) {
  if (doorkit::FileExists(kHelpFile)) {
    kit.ClearScreen();
    ShowDisplayFile(kit, kHelpFile);
    return;
  }
  kit.ClearScreen();
  kit.DrawStatusLine();
  WriteLine(kit, "Here some help to help you understand how to use Tarvelin.");
  kit.NewLine();
  WriteLine(kit, "Tarvelin looks to all  the information  that is contains  in the Nodelist");
  WriteLine(kit, "for make the search  very easier  for you.  Try to  be short as  possible");
  WriteLine(kit, "in your string, this way you will have more chances to find the info that");
  WriteLine(kit, "you need.  For example if I need all the BBS in Texas, I have more chance");
  WriteLine(kit, "to  find all of  them If I  enter TX  than all  the Net number  in Texas.");
}

}  // namespace tarvelin::app
