#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace tarvelin::platform {
namespace {

TEST(DecimalTest, ShortestSignedFormWithoutPadding) {
  const std::pair<long long, std::string_view> cases[] = {
      {0, "0"},
      {7, "7"},
      {-5, "-5"},
      {10, "10"},
      {-32768, "-32768"},
      {65535, "65535"},
      {LLONG_MAX, "9223372036854775807"},
      {LLONG_MIN, "-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) {
    char buf[kDecimalTextSize];
    EXPECT_EQ(DecimalText(value, buf), text);
    std::string out = "x=";
    AppendDecimal(out, value);
    EXPECT_EQ(out, "x=" + std::string(text));
  }
}

}  // namespace
}  // namespace tarvelin::platform
