// Two requests that come before any run mode: "--version" or "--help" (also "-h") as the first
// of one or two parameters prints its text on standard output and ends with exit code 0, before
// the console, the door kit or any file is touched. Every other command line goes to the run
// modes unchanged; one or two parameters of any other kind stop the door at once with exit
// code 0, as BBS packages expect, and UnknownArgumentsReason says why for the sysop.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarvelin::app {

// The text to print for these parameters (without the program name), or nothing when they
// ask for a run mode.
std::optional<std::string> InformationRequest(const std::vector<std::string>& params);

// The end reason of a command line that chooses no mode: names its parameters (quoted, as
// given) and points at --help.
std::string UnknownArgumentsReason(const std::vector<std::string>& params);

// The short usage of --help: the run modes, the environment, where the manual is.
std::string UsageText();

// Where README.md is installed: beside the running program's PREFIX/bin, or as configured.
std::string DocumentationDirectory();

}  // namespace tarvelin::app
