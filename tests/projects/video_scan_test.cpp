/*
 * Checks the video scan on real files and symbolic links in a temporary folder: which names count
 * as videos, how the results are ordered and written, and which errors bad arguments give. Each
 * file holds just "x", so a match can rest on the name alone.
 */
#include "projects/video_scan.hpp"

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel::projects {
namespace {

using quorvel::testing::TempDir;
using quorvel::testing::write_text;
using Texts = std::vector<std::string>;

class VideoScanTest : public quorvel::testing::EnglishUiTest {
 protected:
  TempDir tmp_{"qv-scan"};
};

TEST_F(VideoScanTest, FindsVideosRecursivelyInNameOrder) {
  // Three names must drop out: d.mp3, e.mp4.txt, whose last extension is .txt, and .mp4, which
  // std::filesystem reads as a stem without an extension.
  for (std::string name :
       {"A.MP4", "b.mov", "c.Mpeg", "d.mp3", "e.mp4.txt", ".mp4", "movie.MKV", "sub/f.webm", ".hidden/g.flv"}) {
    write_text(tmp_ / name, "x");
  }
  const std::string root = tmp_.path().string();
  auto found = scan_local_video_files("  " + root + "/ ");
  ASSERT_TRUE(found) << found.error();
  // Plain byte order, not alphabetical: '.' sorts before 'A', and capitals before small letters.
  EXPECT_EQ(*found, (Texts{root + "/.hidden/g.flv", root + "/A.MP4", root + "/b.mov", root + "/c.Mpeg",
                           root + "/movie.MKV", root + "/sub/f.webm"}));
}

TEST_F(VideoScanTest, EmptyMissingAndFileArguments) {
  EXPECT_EQ(*scan_local_video_files(" \t"), Texts{});
  EXPECT_EQ(*scan_local_video_files(tmp_.path().string()), Texts{});
  const std::string missing = (tmp_ / "none").string();
  EXPECT_EQ(scan_local_video_files(" " + missing + " ").error(), "The local folder does not exist: " + missing);
  write_text(tmp_ / "a.mp4", "x");
  const std::string file = (tmp_ / "a.mp4").string();
  EXPECT_EQ(scan_local_video_files(file).error(), "The local path is not a folder: " + file);
}

TEST_F(VideoScanTest, ALinkCycleEndsAndLinkedFilesCount) {
  write_text(tmp_ / "top/a.mp4", "x");
  write_text(tmp_ / "top/inner/b.avi", "x");
  write_text(tmp_ / "elsewhere/c.wmv", "x");
  std::filesystem::create_directory_symlink(tmp_ / "top", tmp_ / "top/inner/loop");
  std::filesystem::create_directory_symlink(tmp_ / "elsewhere", tmp_ / "top/other");
  std::filesystem::create_symlink(tmp_ / "top/a.mp4", tmp_ / "top/link.m4v");
  std::filesystem::create_symlink(tmp_ / "gone.mp4", tmp_ / "top/dangling.mp4");
  const std::string top = (tmp_ / "top").string();
  auto found = scan_video_folder(top);
  ASSERT_TRUE(found) << found.error();
  // The loop leads back to top without listing its files twice, and the dangling link is left out
  // despite its name. A linked file appears under the link's own path, beside its target.
  EXPECT_EQ(*found, (Texts{top + "/a.mp4", top + "/inner/b.avi", top + "/link.m4v", top + "/other/c.wmv"}));
}

}  // namespace
}  // namespace quorvel::projects
