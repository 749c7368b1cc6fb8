#include "media/process_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/error.hpp"
#include "fakes/english_ui.hpp"
#include "fakes/temp_dir.hpp"
#include "media/tool_scripts.hpp"

namespace quorvel::media {
namespace {

using testing::TempDir;
using testing::write_tool_script;

class ProcessRunnerTest : public quorvel::testing::EnglishUiTest {
 protected:
  // Each call writes the script to the same path again, so a test may call this several times in
  // turn but not at the same time.
  std::expected<std::string, std::string> run(std::string_view body, std::vector<std::string> args = {}) {
    auto tool = write_tool_script(dir_ / "tool", body);
    return run_media_command(tool, args, limiter_);
  }

  TempDir dir_{"qv-runner"};
  MediaProcessLimiter limiter_{MediaProcessLimits{2, std::chrono::milliseconds(0)}};
};

TEST_F(ProcessRunnerTest, ReturnsStandardOutputUntrimmedAndDropsStandardError) {
  auto out = run("printf '  12.5\\n'; echo noise >&2");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "  12.5\n");
}

TEST_F(ProcessRunnerTest, PassesEachArgumentUnchangedWithoutAShell) {
  // Blanks, quotes, a leading dash and shell syntax must arrive as single, literal arguments.
  const std::vector<std::string> args{"a b", "-x", "$(echo hi)", "'q'", "", ";ls"};
  auto out = run("for a in \"$@\"; do printf '[%s]' \"$a\"; done", args);
  ASSERT_TRUE(out) << out.error();
  // The empty argument shows up as "[]", so it was neither dropped nor joined to its neighbour.
  EXPECT_EQ(*out, "[a b][-x][$(echo hi)]['q'][][;ls]");
}

TEST_F(ProcessRunnerTest, StandardInputIsTheNullDevice) {
  // A tool that reads its input would hang on an inherited terminal or pipe.
  auto out = run("cat; echo done");
  ASSERT_TRUE(out) << out.error();
  // cat meets the end of its input at once, so only the echo prints.
  EXPECT_EQ(*out, "done\n");
}

TEST_F(ProcessRunnerTest, ChildInheritsNoOtherDescriptors) {
  // Opened without close-on-exec, as a library elsewhere in the program might.
  const int stray = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child has in any case, so the stray
  // descriptor must lie above them.
  ASSERT_GE(stray, 3);
  // The script looks up its own process under /proc, which ties this test to Linux.
  auto out = run("[ -e /proc/$$/fd/" + std::to_string(stray) + " ] && echo leaked || echo closed");
  ::close(stray);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "closed\n");
}

TEST_F(ProcessRunnerTest, DrainsLargeOutputOnBothStreamsWithoutDeadlock) {
  // Far beyond a pipe's 64 KiB on both streams, written at the same time: reading one stream
  // to its end before the other would block the child forever.
  auto out = run("yes o | head -c 2000000 & yes e | head -c 2000000 >&2; wait");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->size(), 2000000U);
  EXPECT_EQ(out->find_first_not_of("o\n"), std::string::npos);

  // The stream is "e" and a line feed repeated, 300000 bytes; trimming takes only the last byte,
  // which is the minus one below.
  auto failing = run("yes o | head -c 300000 & yes e | head -c 300000 >&2; wait; exit 2");
  ASSERT_FALSE(failing);
  // The final line feed of the standard error is trimmed away.
  EXPECT_EQ(failing.error().size(), std::string_view("Media command failed: exit code: 2\n").size() + 300000U - 1U);
}

TEST_F(ProcessRunnerTest, NonZeroExitGivesStatusAndTrimmedStandardError) {
  struct Case {
    std::string body;
    std::string text;
  };
  // The line feed after the status stays even when the tool wrote nothing to standard error, as
  // the second row shows.
  const Case cases[] = {
      {"echo out; printf '\\n  broken input \\n\\n' >&2; exit 3", "Media command failed: exit code: 3\nbroken input"},
      {"exit 1", "Media command failed: exit code: 1\n"},
      {"echo 'x' >&2; exit 255", "Media command failed: exit code: 255\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto out = run(c.body);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.text);
  }
}

TEST_F(ProcessRunnerTest, ChildKilledBySignalReportsTheSignal) {
  // SIGKILL can't be caught, so the shell ends with no exit code; what it wrote before must still
  // reach the error text.
  auto out = run("echo dying >&2; kill -9 $$");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Media command failed: signal: 9 (SIGKILL)\ndying");
}

TEST_F(ProcessRunnerTest, InvalidUtf8BecomesReplacementCharacters) {
  // Octal 377 is a byte that UTF-8 never uses. Octal 303 opens a two-byte sequence that "(" can't
  // complete, so only that byte is replaced and the bracket survives.
  auto out = run("printf 'a\\377b\\303('");
  ASSERT_TRUE(out) << out.error();
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(*out,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD(");

  auto failed = run("printf '\\200bad' >&2; exit 4");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Media command failed: exit code: 4\n\xEF\xBF\xBD"
            "bad");
}

TEST_F(ProcessRunnerTest, ChineseInterfaceUsesTheChineseTexts) {
  // Only the leading phrase is translated; the exit status stays in English.
  override_ui_language_for_testing(false);
  auto out = run("exit 7");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "媒体处理命令失败: exit code: 7\n");
}

TEST_F(ProcessRunnerTest, ToolThatCannotStartGivesTheSystemErrorAndReturnsThePermit) {
  struct Case {
    std::filesystem::path tool;
    std::string detail;
  };
  testing::write_text(dir_ / "not-executable", "#!/bin/sh\n");
  std::filesystem::create_directories(dir_ / "a-directory");
  const Case cases[] = {
      {dir_ / "missing-tool", "No such file or directory (os error 2)"},
      {dir_ / "not-executable", "Permission denied (os error 13)"},
      {dir_ / "a-directory", "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto out = run_media_command(c.tool, {}, limiter_);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "Failed to execute media command: " + c.tool.string() + ": " + c.detail);
    // The limiter holds two permits, so a leak in the first two rows would leave the third waiting
    // for good.
    EXPECT_EQ(limiter_.running(), 0U);
  }
}

TEST_F(ProcessRunnerTest, OutputUnderLimitReportsExitAndBothStreams) {
  auto tool = write_tool_script(dir_ / "tool", "echo out; echo err >&2; exit 5");
  auto out = output_with_media_process_limit(platform::ProcessRequest{tool, {}, true}, limiter_);
  // A non-zero exit is a normal result at this level; run_media_command is what turns it into an
  // error.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.kind, platform::ProcessStatus::Kind::Exited);
  EXPECT_EQ(out->status.code, 5);
  EXPECT_EQ(out->stdout_bytes, "out\n");
  EXPECT_EQ(out->stderr_bytes, "err\n");
  EXPECT_EQ(limiter_.running(), 0U);
}

TEST(ProcessStatusText, DescribesExitCodesAndSignals) {
  using Kind = platform::ProcessStatus::Kind;
  struct Case {
    platform::ProcessStatus status;
    std::string_view text;
  };
  // The cast makes 0xC0000005 the negative int -1073741819, which must print as hex, while small
  // codes print as decimal.
  const Case cases[] = {
      {{Kind::Exited, 0, false}, "exit code: 0"},
      {{Kind::Exited, 1, false}, "exit code: 1"},
      {{Kind::Exited, static_cast<int>(0xC0000005U), false}, "exit code: 0xc0000005"},
      {{Kind::Signaled, 11, true}, "signal: 11 (SIGSEGV) (core dumped)"},
      {{Kind::Signaled, 15, false}, "signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::describe_process_status(c.status), c.text);
}

}  // namespace
}  // namespace quorvel::media
