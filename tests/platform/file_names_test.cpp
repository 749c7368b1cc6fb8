#include "platform/file_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "fakes/temp_dir.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The answer is the system's: a name said to fit can be made as a folder, one said not to fit
// is refused by the system as too long. Linux counts bytes, so a Chinese character counts three.
TEST(FileNameLength, AgreesWithWhatTheFileSystemMakes) {
  quorvel::testing::TempDir dir("qv-names");
  struct Case {
    std::string name;
    bool allowed;
  };
  const Case cases[] = {
      {repeated("a", 255), true},  {repeated("a", 256), false},  {repeated("项", 85), true},  // 255 bytes
      {repeated("项", 86), false}, {repeated("项", 100), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(is_file_name_length_allowed(dir.path(), c.name), c.allowed);
    std::error_code ec;
    fs::create_directory(dir.path() / c.name, ec);
    if (c.allowed) {
      EXPECT_FALSE(ec) << ec.message();
    } else {
      EXPECT_EQ(ec, std::errc::filename_too_long);
    }
  }
  // A folder that is not there yet is judged by the platform's usual limit.
  EXPECT_TRUE(is_file_name_length_allowed(dir.path() / "later", repeated("a", 255)));
  EXPECT_FALSE(is_file_name_length_allowed(dir.path() / "later", repeated("a", 256)));
}

}  // namespace
}  // namespace quorvel::platform
