#include "core/dir_copy.hpp"

#include <gtest/gtest.h>

#include "fakes/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(DirCopy, KeepsLinksInsideTheTree) {
  TempDir root_{"dir-copy"};
  const auto source = root_ / "src";
  write_text(source / "a.txt", "a");
  write_text(source / "sub" / "b.txt", "b");
  fs::create_symlink(source / "a.txt", source / "file-link");
  fs::create_directory_symlink(source, source / "sub" / "loop");  // would recurse forever if followed
  write_text(root_ / "dst" / "a.txt", "old");

  ASSERT_FALSE(copy_dir_recursive(source, root_ / "dst"));
  EXPECT_EQ(read_text(root_ / "dst" / "a.txt"), "a");  // replaced
  EXPECT_EQ(read_text(root_ / "dst" / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::is_symlink(root_ / "dst" / "file-link"));
  EXPECT_EQ(read_text(root_ / "dst" / "file-link"), "a");
  EXPECT_TRUE(fs::is_symlink(root_ / "dst" / "sub" / "loop"));
}

}  // namespace
}  // namespace quorvel
