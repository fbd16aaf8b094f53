#include "platform/files/file_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace tarvelin::platform {
namespace {

// The mapping holds the file's bytes and readable slack after them, even when the file ends
// on a page boundary; a page the file loses while mapped reads as zeros and marks the mapping
// cut instead of killing the process with SIGBUS. A file of 2 MiB or more is mapped from a
// 2 MiB boundary, so that the kernel can map its large page-cache folios whole.
TEST(FileMappingTest, HoldsTheFileWithSlackAndSurvivesTheFileCutShort) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  for (const std::size_t size : {std::size_t{1}, page, 3 * page + 5, kLarge, kLarge + 5}) {
    SCOPED_TRACE(size);
    testing::TempDir dir;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    dir.Write("F", bytes);
    const int fd = ::open(dir.Join("F").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto mapping = FileMapping::Map(fd, size, 64);
    ASSERT_TRUE(mapping);
    if (size >= kLarge) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mapping->data()) % kLarge, 0u);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping->data()), size), bytes);
    volatile std::uint8_t past = mapping->data()[size + 63];  // the slack is readable
    (void)past;
    EXPECT_FALSE(mapping->Cut());

    ASSERT_EQ(::truncate(dir.Join("F").c_str(), 0), 0);
    volatile std::uint8_t first = mapping->data()[0];
    volatile std::uint8_t last = mapping->data()[size - 1];
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_TRUE(mapping->Cut());

    // A moved mapping keeps its state; a new one starts whole.
    FileMapping moved = std::move(*mapping);
    EXPECT_TRUE(moved.Cut());
    dir.Write("F", bytes);
    auto fresh = FileMapping::Map(fd, size, 64);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->data()[size - 1], static_cast<std::uint8_t>(bytes.back()));
    EXPECT_FALSE(fresh->Cut());
    ::close(fd);
  }
}

}  // namespace
}  // namespace tarvelin::platform
