#include "platform/program_end.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace tarvelin::platform {
namespace {

TEST(ProgramEndTest, TheExitProcedureRunsOnceOnEveryEnd) {
  struct Case {
    std::function<void()> body;
    int code;
  } cases[] = {
      {[] {}, 0},
      {[] { Halt(5); }, 5},
      {[] { throw std::bad_alloc(); }, kExitOutOfMemory},
      {[] { throw std::runtime_error("x"); }, kExitUnexpectedError},
  };
  for (auto& c : cases) {
    int runs = 0;
    EXPECT_EQ(RunProgram(c.body, [&] { ++runs; }).code(), c.code);
    EXPECT_EQ(runs, 1);
  }
  int runs = 0;
  EXPECT_EQ(RunProgram([] { Halt(2); },
                       [&] {
                         ++runs;
                         Halt(4);
                       })
                .code(),
            4)
      << "an end inside the exit procedure ends it with its own code";
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tarvelin::platform
