// The internet address of a system from its nodelist flags, for systems whose phone field says
// nothing a caller can use.
//
// Flags (one per comma-separated field after the baud rate):
//     INA:host              the system's host for every protocol flag that names none itself
//     IBN[:port|:host|:host:port]   binkp        (default port 24554)
//     ITN[:port|:host|:host:port]   telnet       (default port 23)
//     IFC[:port|:host|:host:port]   raw ifcico   (default port 60179)
// The address is taken from the first of IBN, ITN and IFC, in this order whatever the order of
// the flags, that has a host (its own, else the INA one); a system with INA and none of them
// gets the INA host. A port is written only when it differs from the protocol's default:
// "host" or "host:port". The host is given in capitals: host names ignore case, and the door
// compares the phone exactly with the caller's search text, which is in capitals.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::nlc {

// True for a phone field that gives no number: "-Unpublished-" (any case) or zeros only
// ("000-000-000-000").
bool IsUnpublishedPhone(std::string_view phone);

// The address from the flags, the comma-separated fields after the baud rate (the text after
// the seventh comma of the line); "" when the flags give none.
std::string InternetAddress(std::string_view flags);
// The same into *address, whose room is kept from one call to the next.
void InternetAddress(std::string_view flags, std::string* address);

}  // namespace tarvelin::nlc
