// The banner that opens both run modes, the instructions before the first search and the help
// behind "?". The sysop may replace the last two with Instruct.TXT and Help.TXT.
#include "app/app.h"
#include "doorkit/helpers.h"

namespace tarvelin::app {

namespace {
constexpr std::string_view kInstructionsFile = "Instruct.TXT";
constexpr std::string_view kHelpFile = "Help.TXT";

// Display files are shown in cyan, without page pauses, from the current directory.
void ShowDisplayFile(doorkit::DoorKit& kit, std::string_view name) {
  kit.ShowFile(3, 0, 0, name, "");
}
}  // namespace

void Application::ShowBanner() {
  kit_.ClearScreen();
  kit_.DrawStatusLine();
  kit_.WriteCrLf(0, 13, 0, "Tarvelin v1.41");
  kit_.NewLine();
  kit_.WriteNoCrLf(0, 11, 0, "Sysop : ");
  kit_.WriteCrLf(0, 15, 0, config_.SysopName);
  kit_.NewLine();
}

void Application::ShowInstructions() {
  if (doorkit::FileExists(kInstructionsFile)) {
    ShowDisplayFile(kit_, kInstructionsFile);
    return;
  }
  kit_.WriteCrLf(0, 3, 0,
                 "Tarvelin is very simple to use. You just have to enter a search string and");
  kit_.WriteCrLf(0, 3, 0,
                 "Tarvelin will show you a list of all BBSs that have the name, phone number");
  kit_.WriteCrLf(0, 3, 0,
                 "Net/Node number, city or baud  rate corresponding to the  string you  have");
  kit_.WriteCrLf(0, 3, 0, "entered.");
}

void Application::ShowHelp() {
  if (doorkit::FileExists(kHelpFile)) {
    kit_.ClearScreen();
    ShowDisplayFile(kit_, kHelpFile);
    return;
  }
  kit_.ClearScreen();
  kit_.DrawStatusLine();
  kit_.WriteCrLf(0, 3, 0, "Here some help to help you understand how to use Tarvelin.");
  kit_.NewLine();
  kit_.WriteCrLf(0, 3, 0,
                 "Tarvelin looks to all  the information  that is contains  in the Nodelist");
  kit_.WriteCrLf(0, 3, 0,
                 "for make the search  very easier  for you.  Try to  be short as  possible");
  kit_.WriteCrLf(0, 3, 0,
                 "in your string, this way you will have more chances to find the info that");
  kit_.WriteCrLf(0, 3, 0,
                 "you need.  For example if I need all the BBS in Texas, I have more chance");
  kit_.WriteCrLf(0, 3, 0,
                 "to  find all of  them If I  enter TX  than all  the Net number  in Texas.");
}

}  // namespace tarvelin::app
