/*
 * Checks the layout of a log line, the names and ordering of rotated log files, and the file sink
 * that relies on both. Formatting tests use a fixed time so that whole lines can be compared byte
 * for byte. Sink tests write records to a temporary directory and read the files back. Two clocks
 * are involved there: the fake clock names the rotated files, while spdlog stamps the records with
 * the real time, so line times are matched only by pattern. The time zone is process-wide, so
 * tests that depend on it set it first.
 */
#include "core/log_sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using log::Level;

using testing::lines_of;

// 2025-03-01 14:05:09 UTC
constexpr auto kInstant = sys_days{year{2025} / March / 1} + hours{14} + minutes{5} + seconds{9};

// tzset() has to follow setenv(), because localtime_r need not reread TZ by itself. The setting
// lasts beyond the end of a test, until the next call.
void use_time_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

std::string format_line(Level level, std::string_view target, std::string_view message) {
  // std::tm counts years from 1900 and months from zero, so 125 and 2 mean March 2025. The fields
  // give the same moment as kInstant.
  std::tm tm{};
  tm.tm_year = 125;
  tm.tm_mon = 2;
  tm.tm_mday = 1;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  spdlog::memory_buf_t out;
  format_log_line(out, message, LogLineRecord{level, target, tm});
  return std::string(out.data(), out.size());
}

TEST(FormatLogLine, EachLevelHasItsLabelAndColour) {
  struct Case {
    Level level;
    std::string_view expected;
  };
  // Time, label and target each carry their own colour and reset, and only the label's colour
  // depends on the level. For Trace it is the same code 90 as its neighbours. No line feed is
  // expected, since LogLineFormatter adds it.
  const Case cases[] = {
      {Level::Error, "\x1b[90m[2025-03-01][14:05:09]\x1b[0m\x1b[1;31m[ERROR]\x1b[0m\x1b[90m[quorvel_lib]\x1b[0m m"},
      {Level::Warn, "\x1b[90m[2025-03-01][14:05:09]\x1b[0m\x1b[33m[WARN]\x1b[0m\x1b[90m[quorvel_lib]\x1b[0m m"},
      {Level::Info, "\x1b[90m[2025-03-01][14:05:09]\x1b[0m\x1b[32m[INFO]\x1b[0m\x1b[90m[quorvel_lib]\x1b[0m m"},
      {Level::Debug, "\x1b[90m[2025-03-01][14:05:09]\x1b[0m\x1b[36m[DEBUG]\x1b[0m\x1b[90m[quorvel_lib]\x1b[0m m"},
      {Level::Trace, "\x1b[90m[2025-03-01][14:05:09]\x1b[0m\x1b[90m[TRACE]\x1b[0m\x1b[90m[quorvel_lib]\x1b[0m m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(log_level_label(c.level));
    EXPECT_EQ(format_line(c.level, "quorvel_lib", "m"), c.expected);
  }
}

TEST(FormatLogLine, MessageAndTargetAreWrittenAsTheyAre) {
  // Braces are not format placeholders at this stage; an empty message still gets its blank.
  EXPECT_EQ(format_line(Level::Info, "quorvel_lib::commands::project", "{} 100% 正常"),
            "\x1b[90m[2025-03-01][14:05:09]\x1b[0m\x1b[32m[INFO]\x1b[0m\x1b[90m[quorvel_lib::commands::project]\x1b[0m "
            "{} 100% 正常");
  EXPECT_TRUE(format_line(Level::Info, "t", "").ends_with("[t]\x1b[0m "));
}

TEST(LogLineFormatter, WritesLocalTimeAndEndsTheLine) {
  const spdlog::details::log_msg msg(kInstant, spdlog::source_loc{}, "quorvel_lib", spdlog::level::warn, "x");
  struct Case {
    const char* tz;
    std::string_view time;
  };
  // POSIX zone offsets count westwards, so the signs look reversed: CST-8 is eight hours ahead of
  // UTC and turns 14:05:09 into 22:05:09, while EST5 is five hours behind and gives 09:05:09.
  const Case cases[] = {
      {"UTC0", "[2025-03-01][14:05:09]"}, {"CST-8", "[2025-03-01][22:05:09]"}, {"EST5", "[2025-03-01][09:05:09]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    use_time_zone(c.tz);
    // A new formatter for each zone, so nothing kept from the previous zone can reach this line
    // even though the message's time is the same.
    LogLineFormatter formatter;
    spdlog::memory_buf_t out;
    formatter.format(msg, out);
    EXPECT_EQ(std::string(out.data(), out.size()),
              fmt::format("\x1b[90m{}\x1b[0m\x1b[33m[WARN]\x1b[0m\x1b[90m[quorvel_lib]\x1b[0m x\n", c.time));
  }
  use_time_zone("UTC0");
}

TEST(RotatedLogKey, RecognisesAndOrdersRotatedNames) {
  EXPECT_EQ(rotated_log_key("QuorVel.log", "QuorVel"), std::nullopt);
  EXPECT_EQ(rotated_log_key("QuorVel_2025-03-01_14-05-09.txt", "QuorVel"), std::nullopt);
  EXPECT_EQ(rotated_log_key("Other_2025-03-01_14-05-09.log", "QuorVel"), std::nullopt);
  EXPECT_EQ(rotated_log_key("QuorVel_2025-03-01_14-05-09.log", "QuorVel"),
            (RotatedLogKey{true, "2025-03-01_14-05-09", 0}));
  // The trailing _12 is split off as a number and leaves the timestamp clean. In the _x case below
  // the ending is no number, so the name counts as undated and its whole middle part is kept.
  EXPECT_EQ(rotated_log_key("QuorVel_2025-03-01_14-05-09_12.log", "QuorVel"),
            (RotatedLogKey{true, "2025-03-01_14-05-09", 12}));
  EXPECT_EQ(rotated_log_key("QuorVel_old.log", "QuorVel"), (RotatedLogKey{false, "old", 0}));
  EXPECT_EQ(rotated_log_key("QuorVel_2025-03-01_14-05-09_x.log", "QuorVel"),
            (RotatedLogKey{false, "2025-03-01_14-05-09_x", 0}));

  // Oldest first: undated names, then by time, then the plain name before _1, _2 ... _10.
  const std::vector<std::string_view> ordered = {
      "QuorVel_old.log",
      "QuorVel_2025-02-28_23-59-59.log",
      "QuorVel_2025-03-01_14-05-09.log",
      "QuorVel_2025-03-01_14-05-09_2.log",
      "QuorVel_2025-03-01_14-05-09_10.log",
      "QuorVel_2025-03-01_14-05-10.log",
  };
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(ordered[i]);
    // Plain text order would put _10 before _2, and "old" after the dates. Comparing the number as
    // a number and the dated flag first gives the wanted order. Checking neighbours is enough, as
    // the order is transitive.
    EXPECT_LT(*rotated_log_key(ordered[i], "QuorVel"), *rotated_log_key(ordered[i + 1], "QuorVel"));
  }
}

// Gives each test its own directory and a clock that moves only when the test moves it. The sink
// receives a pointer to clock_, so it must not outlive the fixture; the tests keep their sinks in
// local variables.
class LogFileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override { use_time_zone("UTC0"); }

  std::shared_ptr<LogFileSink> open_sink(std::uint64_t max_file_size = kDefaultMaxLogFileSize) {
    auto sink = LogFileSink::open(dir_.path(), "QuorVel", LogFileOptions{max_file_size, &clock_});
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open gives
    // nullptr and the caller has to check it.
    EXPECT_TRUE(sink.has_value());
    return sink ? *sink : nullptr;
  }

  static void write(LogFileSink& sink, spdlog::level::level_enum level, std::string_view target,
                    std::string_view message) {
    sink.log(spdlog::details::log_msg(spdlog::source_loc{}, target, level, message));
  }

  // File names in the directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string read(std::string_view name) const { return testing::read_text(dir_ / std::string(name)); }

  testing::TempDir dir_{"qv-log-sink"};
  testing::FakeClock clock_;
};

TEST_F(LogFileSinkTest, LinesReadBackFromTheFileHaveTheLineFormat) {
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->path(), dir_ / "QuorVel.log");
  write(*sink, spdlog::level::info, "quorvel_lib", "正常启动模式：主窗口已显示");
  write(*sink, spdlog::level::err, "quorvel_lib::database", "Failed to init database: 数据库错误: x");
  write(*sink, spdlog::level::trace, "frontend", "a [bracketed] message");

  // The sink is still open and was never flushed by the test, so the lines must reach the file as
  // they are logged.
  const auto lines = lines_of(read("QuorVel.log"));
  ASSERT_EQ(lines.size(), 3u);
  const std::string time = R"(\x1b\[90m\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\x1b\[0m)";
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(time + R"(\x1b\[32m\[INFO\]\x1b\[0m\x1b\[90m\[quorvel_lib\]\x1b\[0m )"
                                                   "正常启动模式：主窗口已显示")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(time + R"(\x1b\[1;31m\[ERROR\]\x1b\[0m\x1b\[90m\[quorvel_lib::database\]\x1b\[0m )"
                                  "Failed to init database: 数据库错误: x")))
      << lines[1];
  EXPECT_TRUE(std::regex_match(
      lines[2],
      std::regex(time + R"(\x1b\[90m\[TRACE\]\x1b\[0m\x1b\[90m\[frontend\]\x1b\[0m a \[bracketed\] message)")))
      << lines[2];
  // Every line ends with a line feed, the last one included.
  EXPECT_TRUE(read("QuorVel.log").ends_with("message\n"));
}

TEST_F(LogFileSinkTest, OpeningAppendsToAnExistingFile) {
  testing::write_text(dir_ / "QuorVel.log", "earlier\n");
  auto sink = open_sink();
  ASSERT_TRUE(sink);
  write(*sink, spdlog::level::info, "t", "later");
  const auto lines = lines_of(read("QuorVel.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_TRUE(lines[1].ends_with(" later"));
}

TEST_F(LogFileSinkTest, OpenFailsWithIoWhenTheFileCannotBeCreated) {
  // A directory already holding the log file's name makes opening it for writing fail.
  fs::create_directories(dir_ / "QuorVel.log");
  auto sink = LogFileSink::open(dir_.path(), "QuorVel", LogFileOptions{100, &clock_});
  ASSERT_FALSE(sink.has_value());
  ASSERT_TRUE(sink.error().is<CoreError::Io>());
  EXPECT_EQ(sink.error().as<CoreError::Io>()->path, (dir_ / "QuorVel.log").string());
}

TEST_F(LogFileSinkTest, RotationKeepsAtMostTwoDatedFilesAndLosesNoRecentLine) {
  constexpr std::uint64_t kLimit = 400;
  auto sink = open_sink(kLimit);
  ASSERT_TRUE(sink);
  clock_.at = kInstant;
  constexpr int kRecords = 60;
  // One line takes 80 bytes here: 31 for the time, 15 for the label, 22 for the target, then a
  // blank, ten characters of text and the line feed. At most five fit within 400, so three files
  // cover only the newest fifteen of the 60 records. The clock moves on after each write, so no
  // two rotations share a second and the names need no number.
  for (int i = 0; i < kRecords; ++i) {
    write(*sink, spdlog::level::info, "quorvel_lib", fmt::format("record {:03}", i));
    clock_.at += seconds{1};
  }

  // Sorted, the current file comes first ('.' < '_'), then the dated files oldest first.
  const auto names = files();
  ASSERT_EQ(names.size(), 3u) << fmt::format("{}", fmt::join(names, ", "));
  EXPECT_EQ(names[0], "QuorVel.log");
  // Named by the clock at rotation time, in local time (UTC here).
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(std::regex_match(names[i], std::regex(R"(QuorVel_2025-03-01_14-0\d-\d\d\.log)"))) << names[i];
  }
  std::string all;
  for (const auto& name : {names[1], names[2], names[0]}) {
    const auto text = read(name);
    EXPECT_LE(text.size(), kLimit) << name;
    all += text;
  }
  // Oldest dated file, newer one, current: together the newest records, in order, none missing.
  const auto lines = lines_of(all);
  ASSERT_GE(lines.size(), 3u);
  // The oldest surviving record follows from the count: with 15 lines left the first is 60 - 15 =
  // 45, and the numbers must run on from there without a gap.
  const int first = kRecords - static_cast<int>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].ends_with(fmt::format(" record {:03}", first + static_cast<int>(i)))) << lines[i];
  }
}

TEST_F(LogFileSinkTest, RotationNeverReplacesAFileOfTheSameSecond) {
  // Each record alone fits; two do not, so every record after the first rotates.
  auto sink = open_sink(100);
  ASSERT_TRUE(sink);
  clock_.at = kInstant;
  const std::string stamp = "QuorVel_2025-03-01_14-05-09";

  // With target "t" each of these lines is 66 bytes, so two make 132 and exceed the limit of 100.
  // The clock stands still, which makes every rotation in this test compete for the same dated
  // name.
  write(*sink, spdlog::level::info, "t", "line 1");
  write(*sink, spdlog::level::info, "t", "line 2");
  EXPECT_EQ(files(), (std::vector<std::string>{"QuorVel.log", stamp + ".log"}));
  write(*sink, spdlog::level::info, "t", "line 3");
  EXPECT_EQ(files(), (std::vector<std::string>{"QuorVel.log", stamp + ".log", stamp + "_1.log"}));
  EXPECT_TRUE(read(stamp + ".log").ends_with(" line 1\n"));
  EXPECT_TRUE(read(stamp + "_1.log").ends_with(" line 2\n"));

  // The plain name is the oldest of the second and goes; the new file sorts after the kept one.
  write(*sink, spdlog::level::info, "t", "line 4");
  EXPECT_EQ(files(), (std::vector<std::string>{"QuorVel.log", stamp + "_1.log", stamp + "_2.log"}));
  EXPECT_TRUE(read(stamp + "_2.log").ends_with(" line 3\n"));
  EXPECT_TRUE(read("QuorVel.log").ends_with(" line 4\n"));
}

TEST_F(LogFileSinkTest, AFileOfTheDatedNameMadeElsewhereIsKept) {
  clock_.at = kInstant;
  const std::string stamp = "QuorVel_2025-03-01_14-05-09";
  // Renaming onto an existing file would silently replace it on POSIX, so the sink has to notice
  // the taken name and move on to _1.
  testing::write_text(dir_ / (stamp + ".log"), "not ours\n");
  auto sink = open_sink(100);
  ASSERT_TRUE(sink);
  write(*sink, spdlog::level::info, "t", "line 1");
  write(*sink, spdlog::level::info, "t", "line 2");
  EXPECT_EQ(read(stamp + ".log"), "not ours\n");
  EXPECT_TRUE(read(stamp + "_1.log").ends_with(" line 1\n"));
}

TEST_F(LogFileSinkTest, ARecordLongerThanTheLimitGoesIntoTheEmptyFileWithoutRotating) {
  auto sink = open_sink(50);
  ASSERT_TRUE(sink);
  const std::string big(200, 'x');
  // The file is still empty when this record arrives, so rotating would only produce an empty
  // dated file and the record would be no nearer to fitting.
  write(*sink, spdlog::level::info, "t", big);
  EXPECT_EQ(files(), (std::vector<std::string>{"QuorVel.log"}));
  EXPECT_TRUE(read("QuorVel.log").ends_with(big + "\n"));
}

}  // namespace
}  // namespace quorvel
