/*
 * Runs the media tool search against small shell scripts laid out in a temporary directory, so
 * that the winning candidate, the trial runs and the cache contents can all be checked. The
 * fixture's context points at a fake environment, a process limiter and a path cache; a test sets
 * the search directories or PATH, calls the locator and compares the answer with a canonical path.
 * The scripts write to one shared log, which is how a cache hit is told from a fresh search. Two
 * tests at the end work without the fixture: one needs the tools installed on the system, the
 * other checks the executable-file test by itself.
 */
#include "media/tool_locator.hpp"

#include <gtest/gtest.h>

#include "core/config_dir.hpp"
#include "core/error.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "media/tool_scripts.hpp"
#include "platform/process_info.hpp"

namespace quorvel::media {
namespace {

using testing::FakeEnvironment;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using testing::write_tool_script;

// Each fake tool appends its name to a trial log when run, so a test sees which candidates
// were tried and how often.
class ToolLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This directory is not created, so a test that sets no PATH of its own finds nothing through
    // PATH, whatever the host has installed.
    env_.vars["PATH"] = (dir_ / "empty-path").string();
    context_.env = &env_;
    context_.limiter = &limiter_;
    context_.cache = &cache_;
  }

  fs::path fake_tool(const fs::path& path, int exit_code = 0) {
    // With exit code 0 the script passes its trial; any other code makes it a tool that starts but
    // is rejected. The logged text is the path as given here, not the canonical one, with one line
    // for each run.
    return write_tool_script(
        path, "echo '" + path.string() + "' >> '" + trial_log().string() + "'\nexit " + std::to_string(exit_code));
  }
  fs::path trial_log() const { return dir_ / "trials.log"; }
  std::string trials() const { return read_text(trial_log()); }
  void clear_trials() const { std::filesystem::remove(trial_log()); }

  TempDir dir_{"qv-locator"};
  FakeEnvironment env_;
  MediaProcessLimiter limiter_{MediaProcessLimits{2, std::chrono::milliseconds(0)}};
  MediaToolPathCache cache_;
  MediaToolContext context_;
};

TEST_F(ToolLocatorTest, SearchesInTheDocumentedOrder) {
  const fs::path config = dir_ / "config";
  const fs::path exe_dir = dir_ / "app";
  const fs::path on_path = dir_ / "on-path";
  context_.search_dirs = {config, exe_dir};
  env_.vars["PATH"] = on_path.string();

  // Built from the last candidate to the first; after each step the newest one must win.
  fake_tool(on_path / "ffmpeg");
  // Answers are compared in canonical form because the locator resolves links, and the temporary
  // directory may itself lie behind one.
  EXPECT_EQ(locate_media_tool(context_, "ffmpeg"), std::filesystem::canonical(on_path / "ffmpeg"));

  // Read backwards, this is the order of preference: the environment directory, then for config
  // and after it exe_dir the subdirectory tools/ffmpeg, its bin, and the directory itself. The
  // PATH hit above ranks below all seven.
  const fs::path in_order[] = {
      exe_dir / "ffmpeg",     exe_dir / "tools/ffmpeg/bin/ffmpeg", exe_dir / "tools/ffmpeg/ffmpeg",
      config / "ffmpeg",      config / "tools/ffmpeg/bin/ffmpeg",  config / "tools/ffmpeg/ffmpeg",
      dir_ / "env-dir/ffmpeg"};
  // Set before the loop although env-dir stays missing until the last round, so the six rounds
  // before it also show that an absent directory is passed over.
  env_.vars["QUORVEL_FFMPEG_DIR"] = (dir_ / "env-dir").string();
  for (const auto& candidate : in_order) {
    SCOPED_TRACE(candidate);
    fake_tool(candidate);
    // The path found in the previous round still exists, so without this the cache would answer
    // with it and the new candidate would not be tried.
    cache_.forget(media_tool_cache_key("ffmpeg", env_, context_.search_dirs));
    EXPECT_EQ(locate_media_tool(context_, "ffmpeg"), std::filesystem::canonical(candidate));
  }
}

TEST_F(ToolLocatorTest, SkipsCandidatesThatAreNotExecutableOrFailVersion) {
  const fs::path config = dir_ / "config";
  context_.search_dirs = {config};
  // The three places looked at inside config are each spoiled in a different way, so the search
  // has to pass them all before it reaches PATH.
  write_text(config / "tools/ffmpeg/ffmpeg", "#!/bin/sh\nexit 0\n");        // no execute permission
  std::filesystem::create_directories(config / "tools/ffmpeg/bin/ffmpeg");  // a directory
  fake_tool(config / "ffmpeg", 1);                                          // fails -version
  fake_tool(dir_ / "on-path/ffmpeg");
  env_.vars["PATH"] = (dir_ / "on-path").string();

  EXPECT_EQ(locate_media_tool(context_, "ffmpeg"), std::filesystem::canonical(dir_ / "on-path/ffmpeg"));
  // Only the two executable files ran; the others cost no process start.
  EXPECT_EQ(trials(), (config / "ffmpeg").string() + "\n" + (dir_ / "on-path/ffmpeg").string() + "\n");
  // Both the failed and the successful trial must have given their slot back by the time the call
  // returns.
  EXPECT_EQ(limiter_.running(), 0U);
}

TEST_F(ToolLocatorTest, BlankFfmpegDirIsIgnoredForTheSearchButKeysTheCache) {
  env_.vars["QUORVEL_FFMPEG_DIR"] = "   ";
  context_.search_dirs = {dir_ / "config"};
  fake_tool(dir_ / "config/tools/ffmpeg/ffmpeg");
  // If the blank value were taken as a directory the search could go astray; here it falls through
  // to the config directory.
  EXPECT_EQ(locate_media_tool(context_, "ffmpeg"), std::filesystem::canonical(dir_ / "config/tools/ffmpeg/ffmpeg"));

  const std::vector<fs::path> dirs{"/a", "/b"};
  // The key joins the tool name, the raw variable and the search directories with the byte 0x1F.
  // In these literals a space, slash or backslash ends the hex escape; a hex digit placed there
  // would be read as part of it.
  EXPECT_EQ(media_tool_cache_key("ffprobe", env_, dirs), "ffprobe\x1F   \x1F/a\x1F/b");
  env_.vars.erase("QUORVEL_FFMPEG_DIR");
  // An unset variable leaves its field empty, hence two separators in a row, so this key differs
  // from the one with three blanks.
  EXPECT_EQ(media_tool_cache_key("ffprobe", env_, dirs), "ffprobe\x1F\x1F/a\x1F/b");
}

TEST_F(ToolLocatorTest, CachedPathIsReusedWithoutATrialRunUntilItDisappears) {
  const fs::path first = dir_ / "config/tools/ffmpeg/ffprobe";
  const fs::path later = dir_ / "app/ffprobe";
  context_.search_dirs = {dir_ / "config", dir_ / "app"};
  fake_tool(first);
  fake_tool(later);
  EXPECT_EQ(locate_media_tool(context_, "ffprobe"), std::filesystem::canonical(first));
  // One log line shows that the search stopped at the first working candidate and left the one in
  // app unrun.
  EXPECT_EQ(trials(), first.string() + "\n");

  // Replaced by another working tool at the same path: trusted as it is, no new trial.
  clear_trials();
  fake_tool(first);
  clear_trials();
  EXPECT_EQ(locate_media_tool(context_, "ffprobe"), std::filesystem::canonical(first));
  EXPECT_EQ(trials(), "");

  // Deleted: the entry is dropped and the search runs again in the same call.
  std::filesystem::remove(first);
  EXPECT_EQ(locate_media_tool(context_, "ffprobe"), std::filesystem::canonical(later));
  EXPECT_EQ(trials(), later.string() + "\n");
  // The search directories have not changed, so the key is the same and its entry must now hold
  // the replacement.
  EXPECT_EQ(cache_.find(media_tool_cache_key("ffprobe", env_, context_.search_dirs)),
            std::filesystem::canonical(later));
}

TEST_F(ToolLocatorTest, NeverSearchesTheWorkingDirectory) {
  // Relative search directories and PATH entries (empty ones included) resolve against the
  // working directory, where anyone may have left a file called ffprobe.
  const fs::path planted = dir_ / "cwd";
  // The made-up name matters: a real tool name could be found in the system's fixed locations and
  // hide what is tested here.
  fake_tool(planted / "qv-locator-test-tool");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(planted);
  context_.search_dirs = {".", ""};
  // Splits at the colons into five entries: empty, ".", "cwd", empty and empty. None of them is
  // absolute.
  env_.vars["PATH"] = ":.:cwd::";
  const auto found = locate_media_tool(context_, "qv-locator-test-tool");
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before the temporary directory is removed.
  std::filesystem::current_path(previous);
  EXPECT_EQ(found, std::nullopt);
  EXPECT_EQ(trials(), "");
}

TEST_F(ToolLocatorTest, ToolSearchDirsDropTheWorkingDirectoryEntry) {
  const auto all = resource_search_dirs();
  const auto tools = tool_search_dirs();
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(tools.front(), app_config_dir());
  const auto cwd = platform::current_directory();
  ASSERT_TRUE(cwd);
  ASSERT_EQ(all.back(), *cwd);
  // Exactly one entry is gone; with the comparison below, which runs over the length of tools, it
  // can only be the last one.
  EXPECT_EQ(tools.size(), all.size() - 1);
  EXPECT_TRUE(std::equal(tools.begin(), tools.end(), all.begin()));
}

TEST_F(ToolLocatorTest, MissIsNotCachedAndGivesNothing) {
  context_.search_dirs = {dir_ / "config"};
  EXPECT_EQ(locate_media_tool(context_, "qv-no-such-tool"), std::nullopt);
  EXPECT_EQ(cache_.find(media_tool_cache_key("qv-no-such-tool", env_, context_.search_dirs)), std::nullopt);
  // The tool appears after the miss and the cache is not cleared, so a remembered miss would make
  // the next call fail.
  fake_tool(dir_ / "config/qv-no-such-tool");
  EXPECT_EQ(locate_media_tool(context_, "qv-no-such-tool"),
            std::filesystem::canonical(dir_ / "config/qv-no-such-tool"));
}

TEST_F(ToolLocatorTest, ToolPathsAnswerTheCanonicalPathsOfBothTools) {
  context_.search_dirs = {dir_ / "config"};
  fake_tool(dir_ / "config/tools/ffmpeg/ffmpeg");
  fake_tool(dir_ / "config/tools/ffmpeg/ffprobe");
  // The search now goes through a link, yet the paths answered must name the real config directory
  // behind it.
  std::filesystem::create_directory_symlink(dir_ / "config", dir_ / "linked");
  context_.search_dirs = {dir_ / "linked"};
  auto paths = media_tool_paths(context_);
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_EQ(paths->ffmpeg, std::filesystem::canonical(dir_ / "config/tools/ffmpeg/ffmpeg").string());
  EXPECT_EQ(paths->ffprobe, std::filesystem::canonical(dir_ / "config/tools/ffmpeg/ffprobe").string());
}

TEST_F(ToolLocatorTest, NotFoundTextsNameTheMissingToolFfmpegFirst) {
  context_.search_dirs = {dir_ / "config"};
  // Otherwise an ffmpeg installed in one of the system's fixed locations would be found and there
  // would be no error text to compare.
  context_.search_fixed_dirs = false;
  struct Case {
    bool english;
    std::string ffmpeg;
    std::string ffprobe;
  };
  const Case cases[] = {
      {true, "ffmpeg was not found. Install it or place it in the tools/ffmpeg directory",
       "ffprobe was not found. Install ffmpeg/ffprobe or place it in the tools/ffmpeg directory"},
      {false, "找不到 ffmpeg，请安装 ffmpeg 或将其放到 tools/ffmpeg 目录",
       "找不到 ffprobe，请安装 ffmpeg/ffprobe 或将其放到 tools/ffmpeg 目录"},
  };
  for (const auto& c : cases) {
    override_ui_language_for_testing(c.english);
    EXPECT_EQ(media_tool_paths(context_).error(), c.ffmpeg);
    // With ffmpeg in place the same call gets one step further and complains about ffprobe
    // instead.
    fake_tool(dir_ / "config/ffmpeg");
    EXPECT_EQ(media_tool_paths(context_).error(), c.ffprobe);
    EXPECT_EQ(locate_ffprobe(context_).error(), c.ffprobe);
    // Lets the next language start with neither tool. The path cached in this round then points at
    // a deleted file, so it is dropped and the search runs again.
    std::filesystem::remove(dir_ / "config/ffmpeg");
  }
  // The override lives outside the fixture and would otherwise carry over into later tests.
  override_ui_language_for_testing(std::nullopt);
}

TEST(ToolLocator, FindsTheInstalledToolsOnThisSystem) {
  // Debian's ffmpeg package: found through PATH or the fixed locations and run for real.
  MediaProcessLimiter limiter(MediaProcessLimits{2, std::chrono::milliseconds(0)});
  auto context = default_media_tool_context();
  context.limiter = &limiter;
  auto paths = media_tool_paths(context);
  // A machine without both tools fails here; the test does not skip.
  ASSERT_TRUE(paths) << paths.error();
  EXPECT_TRUE(is_executable_file(paths->ffmpeg));
  EXPECT_TRUE(is_executable_file(paths->ffprobe));
}

TEST(ToolLocator, ExecutableFileMeansARegularFileWeMayRun) {
  TempDir dir("qv-exec");
  write_text(dir / "plain", "x");
  write_tool_script(dir / "script", "exit 0");
  // Directories usually carry execute bits too, so a check of permissions alone would accept this
  // one.
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink(dir / "script", dir / "link");
  EXPECT_FALSE(is_executable_file(dir / "plain"));
  EXPECT_TRUE(is_executable_file(dir / "script"));
  EXPECT_FALSE(is_executable_file(dir / "folder"));
  // The link is followed, and its target decides.
  EXPECT_TRUE(is_executable_file(dir / "link"));
  EXPECT_FALSE(is_executable_file(dir / "missing"));
}

}  // namespace
}  // namespace quorvel::media
