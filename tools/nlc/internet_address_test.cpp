#include "tools/nlc/internet_address.h"

#include <gtest/gtest.h>

namespace tarvelin::nlc {
namespace {

TEST(InternetAddressTest, UnpublishedPhones) {
  for (std::string_view p :
       {"-Unpublished-", "-UNPUBLISHED-", " -unpublished- ", "000-000-000-000", "0-0-0-0", "0"})
    EXPECT_TRUE(IsUnpublishedPhone(p)) << p;
  for (std::string_view p : {"", "-", "1-800-555-0100", "000-000-000-001", "Unpublished",
                             "-Unlisted-", "bbs.example.org"})
    EXPECT_FALSE(IsUnpublishedPhone(p)) << p;
}

// Every form of the flags, and which one wins when several are given.
TEST(InternetAddressTest, EachFlagFormAndWhichWins) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // One protocol flag: its own host and port, the INA host, the default port left out.
      {"CM,IBN:bbs.fidonet.org", "BBS.FIDONET.ORG"},
      {"CM,IBN:bbs.fidonet.org:24555", "BBS.FIDONET.ORG:24555"},
      {"CM,IBN:bbs.fidonet.org:24554", "BBS.FIDONET.ORG"},
      {"CM,INA:bbs.fidonet.org,IBN", "BBS.FIDONET.ORG"},
      {"CM,IBN:24556,INA:bbs.fidonet.org", "BBS.FIDONET.ORG:24556"},
      {"ITN:telnet.example.net", "TELNET.EXAMPLE.NET"},
      {"ITN:telnet.example.net:23", "TELNET.EXAMPLE.NET"},
      {"INA:telnet.example.net,ITN:2323", "TELNET.EXAMPLE.NET:2323"},
      {"IFC:ifc.example.net", "IFC.EXAMPLE.NET"},
      {"INA:ifc.example.net,IFC:60180", "IFC.EXAMPLE.NET:60180"},
      {"IBN:192.0.2.10:24555", "192.0.2.10:24555"},
      {"IBN:[2001:db8::1]:24555", "[2001:DB8::1]:24555"},
      {"IBN:[2001:db8::1]", "[2001:DB8::1]"},
      // INA alone gives its host.
      {"XA,INA:plain.example.com,V34", "PLAIN.EXAMPLE.COM"},
      // IBN wins over ITN, ITN over IFC, whatever the order of the flags.
      {"ITN:telnet.example.net,IBN:binkp.example.net", "BINKP.EXAMPLE.NET"},
      {"IFC:ifc.example.net,ITN:telnet.example.net", "TELNET.EXAMPLE.NET"},
      {"INA:host.example.net,IFC,ITN:60023,IBN", "HOST.EXAMPLE.NET"},
      {"INA:host.example.net,IFC,ITN:60023", "HOST.EXAMPLE.NET:60023"},
      // A protocol flag without any host gives way to the next one that has one.
      {"IBN,ITN:telnet.example.net", "TELNET.EXAMPLE.NET"},
      // The first INA counts; lower-case flag names are read too.
      {"ina:first.example.net,INA:second.example.net,ibn", "FIRST.EXAMPLE.NET"},
      // Nothing to go on.
      {"", ""},
      {"CM,XA,V34", ""},
      {"IBN,ITN:2323", ""},
      {"INA:,IBN", ""},
      {"IBNX:host.example.net,INAX:h", ""},
  };
  for (const auto& [flags, address] : cases) EXPECT_EQ(InternetAddress(flags), address) << flags;
}

}  // namespace
}  // namespace tarvelin::nlc
