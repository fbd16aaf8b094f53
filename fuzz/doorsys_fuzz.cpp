// DOOR.SYS of any content and length as the session's drop file (standin_dropfile.h).
#include "standin_dropfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvelin::fuzz::RunStandInDropFile("DOOR.SYS", data, size);
}
