/*
 * Follows a logging setting from its stored text to the lines in the log file. Text in the
 * log_config row becomes a LogConfig, the config becomes a maximum level, and applying it decides
 * which records reach the installed output. The configuration tests run on a fake settings store,
 * while LogOutputTest writes a real file in a temporary directory. The output and the maximum
 * level are shared by the whole process, so the fixture removes the output after each test.
 * Installing sets the level to Trace, so a configuration has to be applied after it.
 */
#include "core/logging.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "fakes/fake_settings_store.hpp"
#include "fakes/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using log::Level;

using testing::lines_of;

TEST(LogConfig, Defaults) {
  EXPECT_EQ(default_log_level(), "info");
  EXPECT_EQ(default_log_config(), (LogConfig{true, "info"}));
  // A default-constructed LogConfig must agree with the function, or the defaults would depend on
  // how the config was made.
  EXPECT_EQ(LogConfig{}, default_log_config());
}

TEST(LoadLogConfig, StoredTextsGiveTheirConfigAndMaximumLevel) {
  struct Case {
    std::optional<std::string_view> stored;  // nullopt: no row
    LogConfig config;
    Level max;
  };
  // A missing field takes its default and unknown fields are ignored. The level text is kept as
  // stored even when it matches no level: "WARN" and "off" come back unchanged but filter as Info.
  // Only enabled=false gives Off, whatever the level says.
  const Case cases[] = {
      {std::nullopt, {true, "info"}, Level::Info},
      {R"({"level":"debug"})", {true, "debug"}, Level::Debug},
      {R"({"enabled":false})", {false, "info"}, Level::Off},
      {R"({"enabled":false,"level":"trace"})", {false, "trace"}, Level::Off},
      {R"({"enabled":true,"level":"WARN"})", {true, "WARN"}, Level::Info},
      {R"({"enabled":true,"level":"error"})", {true, "error"}, Level::Error},
      {R"({"level":"warn","enabled":true})", {true, "warn"}, Level::Warn},
      {R"({"enabled":true,"level":"trace","color":"none","level2":1})", {true, "trace"}, Level::Trace},
      {R"({})", {true, "info"}, Level::Info},
      {" {\"level\" : \"off\"} \n", {true, "off"}, Level::Info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(no row)"));
    testing::FakeSettingsStore store;
    // The row is added only when the case has a text, so the first case really runs against a
    // store without the row.
    if (c.stored) store.rows.emplace("log_config", *c.stored);
    auto config = load_log_config(store);
    ASSERT_TRUE(config.has_value()) << config.error().display_text();
    EXPECT_EQ(*config, c.config);
    EXPECT_EQ(log_level_filter(*config), c.max);
  }
}

TEST(LoadLogConfig, TextsOfAnotherFormFailAsDatabaseErrors) {
  struct Case {
    std::string_view stored;
    std::string_view display;  // empty: only the prefix is fixed (the reader's own wording)
  };
  // Known fields are strict: a repeat is refused, and null is a wrong type, not an absent field.
  // Names are matched by exact case, so in the case with "Enabled" and "LEVEL" those two are
  // ignored as unknown and only the integer in "enabled" is reported.
  const Case cases[] = {
      {R"({"enabled":true,"enabled":false})", "数据库错误: 解析日志配置失败: duplicate field `enabled`"},
      {R"({"level":"info","level":"debug"})", "数据库错误: 解析日志配置失败: duplicate field `level`"},
      {R"({"enabled":"yes"})", R"(数据库错误: 解析日志配置失败: invalid type: string "yes", expected a boolean)"},
      {R"({"enabled":1})", "数据库错误: 解析日志配置失败: invalid type: integer `1`, expected a boolean"},
      {R"({"level":5})", "数据库错误: 解析日志配置失败: invalid type: integer `5`, expected a string"},
      {R"({"level":null})", "数据库错误: 解析日志配置失败: invalid type: null, expected a string"},
      {R"(null)", "数据库错误: 解析日志配置失败: invalid type: null, expected struct LogConfig"},
      {R"([true,"info"])", "数据库错误: 解析日志配置失败: invalid type: sequence, expected struct LogConfig"},
      {R"({"Enabled":false,"LEVEL":"x","enabled":1})",
       "数据库错误: 解析日志配置失败: invalid type: integer `1`, expected a boolean"},
      {"", ""},
      {"not json", ""},
      {R"({"level":"debug"} trailing)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    testing::FakeSettingsStore store;
    store.rows.emplace("log_config", c.stored);
    auto config = load_log_config(store);
    ASSERT_FALSE(config.has_value());
    EXPECT_TRUE(config.error().is<CoreError::Database>());
    // The JSON reader words its own syntax errors, so for those cases only the text put in front
    // of them is compared.
    if (!c.display.empty()) {
      EXPECT_EQ(config.error().display_text(), c.display);
    } else {
      EXPECT_TRUE(config.error().display_text().starts_with("数据库错误: 解析日志配置失败: "))
          << config.error().display_text();
    }
  }
}

TEST(LoadLogConfig, StoreFailureComesBackUnchanged) {
  testing::FakeSettingsStore store;
  // The message must come back without the prefix used for parse failures, since the row was never
  // read.
  store.fail_get = database_error("Mutex lock failed: poisoned lock: another task failed inside");
  auto config = load_log_config(store);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().display_text(), "数据库错误: Mutex lock failed: poisoned lock: another task failed inside");
}

TEST(SaveLogConfig, WritesCompactJsonUnderLogConfigAndReplacesTheRow) {
  struct Case {
    LogConfig config;
    std::string_view stored;
  };
  // Saving does not check that the level is a known one; the text only has to survive the round
  // trip. Quotes and line feeds are escaped, while Chinese text is written as it is.
  const Case cases[] = {
      {default_log_config(), R"({"enabled":true,"level":"info"})"},
      {{false, "debug"}, R"({"enabled":false,"level":"debug"})"},
      {{true, " in\"fo\n"}, R"({"enabled":true,"level":" in\"fo\n"})"},
      {{true, "调试"}, R"({"enabled":true,"level":"调试"})"},
  };
  // One store serves all the cases, so a row count that stays at one shows that each save replaced
  // the row before it.
  testing::FakeSettingsStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(save_log_config(store, c.config).has_value());
    ASSERT_EQ(store.rows.size(), 1u);
    EXPECT_EQ(store.rows.at("log_config"), c.stored);
    auto loaded = load_log_config(store);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, c.config);
  }
}

TEST(SaveLogConfig, Failures) {
  testing::FakeSettingsStore store;
  // 0xFF is not valid UTF-8, so serialising fails before the store is called and no row appears.
  auto bad_text = save_log_config(store, LogConfig{true, "\xff"});
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_TRUE(bad_text.error().is<CoreError::Database>());
  EXPECT_TRUE(bad_text.error().display_text().starts_with("数据库错误: 序列化日志配置失败: "))
      << bad_text.error().display_text();
  EXPECT_TRUE(store.rows.empty());

  store.fail_set = database_error("disk I/O error");
  auto failed = save_log_config(store, default_log_config());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display_text(), "数据库错误: disk I/O error");
}

TEST(LogLevelFilter, ComparesTheLevelExactly) {
  struct Case {
    LogConfig config;
    Level max;
  };
  // There is no trimming, case folding or alias: " info", "trace " and "warning" are all unknown
  // and fall back to Info. A disabled config gives Off before its level matters.
  const Case cases[] = {
      {{true, "error"}, Level::Error},  {{true, "warn"}, Level::Warn},   {{true, "info"}, Level::Info},
      {{true, "debug"}, Level::Debug},  {{true, "trace"}, Level::Trace}, {{true, ""}, Level::Info},
      {{true, "off"}, Level::Info},     {{true, "WARN"}, Level::Info},   {{true, " info"}, Level::Info},
      {{true, "warning"}, Level::Info}, {{true, "trace "}, Level::Info}, {{false, "trace"}, Level::Off},
      {{false, "error"}, Level::Off},   {{false, ""}, Level::Off},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("enabled={} level=\"{}\"", c.config.enabled, c.config.level));
    EXPECT_EQ(log_level_filter(c.config), c.max);
  }
}

TEST(LogFileStem, StemOfLogFileElseTechnicalName) {
  struct Case {
    std::string_view log_file;
    std::string_view stem;
  };
  // Only the last extension is dropped, so "QuorVel.old.log" keeps ".old", and a name that is
  // nothing but a leading dot and letters has no extension to lose. A trailing slash is ignored.
  // Where no usable file name remains, as with ".." or "/", the technical name takes over.
  const Case cases[] = {
      {"QuorVel.log", "QuorVel"},     {"QuorVel", "QuorVel"},       {"QuorVel.old.log", "QuorVel.old"},
      {"sub/QuorVel.txt", "QuorVel"}, {"logs/QuorVel/", "QuorVel"}, {".log", ".log"},
      {"", "QuorVel Studio"},         {"..", "QuorVel Studio"},     {"/", "QuorVel Studio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log_file);
    DistributionProfile profile;
    profile.technicalName = "QuorVel Studio";
    profile.logFile = std::string(c.log_file);
    EXPECT_EQ(log_file_stem(profile), c.stem);
  }
}

// TearDown runs before the fixture's members are destroyed, so the output is removed while its
// directory still exists.
class LogOutputTest : public ::testing::Test {
 protected:
  void TearDown() override { remove_log_output(); }

  void install() {
    auto installed = install_log_output(dir_.path(), "QuorVel");
    // A failure here ends only install(), not the test that called it.
    ASSERT_TRUE(installed.has_value()) << installed.error().display_text();
  }
  std::vector<std::string> lines() const { return lines_of(testing::read_text(dir_ / "QuorVel.log")); }

  testing::TempDir dir_{"qv-logging"};
};

TEST_F(LogOutputTest, EachStartBeginsAnEmptyFileNamedAfterTheProfile) {
  const auto& profile = distribution_profile();
  ASSERT_EQ(profile.logFile, "QuorVel.log");
  testing::write_text(dir_ / "QuorVel.log", "previous run\n");

  // Deleting has to come before installing, because opening the log appends to a file that is
  // already there.
  delete_previous_log_file(dir_.path(), profile.logFile);
  auto installed = install_log_output(dir_.path(), log_file_stem(profile));
  ASSERT_TRUE(installed.has_value());
  // Until a configuration is applied nothing is filtered out, so even the trace record below is
  // written.
  EXPECT_EQ(log::max_level(), Level::Trace);
  EXPECT_TRUE(fs::exists(dir_ / "QuorVel.log"));
  EXPECT_EQ(testing::read_text(dir_ / "QuorVel.log"), "");

  log::trace("quorvel_lib", "正常启动模式：{}", "主窗口已显示");
  const auto written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(std::regex_match(written[0], std::regex(R"(\x1b\[90m\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\x1b\[0m)"
                                                      R"(\x1b\[90m\[TRACE\]\x1b\[0m\x1b\[90m\[quorvel_lib\]\x1b\[0m )"
                                                      "正常启动模式：主窗口已显示")))
      << written[0];

  // A missing file is no failure.
  EXPECT_NO_FATAL_FAILURE(delete_previous_log_file(dir_ / "absent", "QuorVel.log"));
}

TEST_F(LogOutputTest, AppliedConfigurationsDecideWhatIsWritten) {
  install();
  auto write_all_levels = [](std::string_view tag) {
    log::error("t", "{} error", tag);
    log::warn("t", "{} warn", tag);
    log::info("t", "{} info", tag);
    log::debug("t", "{} debug", tag);
    log::trace("t", "{} trace", tag);
  };
  struct Case {
    LogConfig config;
    std::vector<std::string_view> written;
  };
  // The cases run in sequence on one output. Starting from a disabled config shows that logging
  // can be turned on again later, and the last one shows that it can be turned off after Trace.
  const Case cases[] = {
      {{false, "trace"}, {}},
      {{true, "error"}, {"error"}},
      {{true, "warn"}, {"error", "warn"}},
      {{true, "WARN"}, {"error", "warn", "info"}},
      {{true, "debug"}, {"error", "warn", "info", "debug"}},
      {{true, "trace"}, {"error", "warn", "info", "debug", "trace"}},
      {{false, "info"}, {}},
  };
  // The file keeps growing across the cases, so seen marks where the current case's lines begin.
  // After the first six cases it is 0, 1, 3, 6, 10 and 15, and the disabled last case must leave
  // it at 15.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(fmt::format("enabled={} level={}", c.config.enabled, c.config.level));
    apply_log_config(c.config);
    write_all_levels(fmt::format("case{}", i));
    const auto now = lines();
    ASSERT_EQ(now.size(), seen + c.written.size());
    for (std::size_t k = 0; k < c.written.size(); ++k) {
      EXPECT_TRUE(now[seen + k].ends_with(fmt::format("case{} {}", i, c.written[k]))) << now[seen + k];
    }
    seen = now.size();
  }
}

TEST_F(LogOutputTest, NothingIsWrittenOnceTheOutputIsRemoved) {
  install();
  log::info("t", "kept");
  remove_log_output();
  EXPECT_EQ(log::max_level(), Level::Off);
  // Removing the output also sets the level to Off. Raising it again lets the next record past the
  // level check, so its absence proves that the output itself is gone.
  log::set_max_level(Level::Trace);
  log::error("t", "dropped");
  ASSERT_EQ(lines().size(), 1u);
}

TEST_F(LogOutputTest, AFailedInstallKeepsThePreviousOutput) {
  install();
  // Moves the level away from Trace, the value a successful install sets, so that the check for
  // Warn below can tell whether the failed install changed it.
  apply_log_config(LogConfig{true, "warn"});
  testing::TempDir other{"qv-logging-other"};
  fs::create_directories(other / "QuorVel.log");

  auto failed = install_log_output(other.path(), "QuorVel");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().is<CoreError::Io>());
  EXPECT_EQ(log::max_level(), Level::Warn);
  log::warn("t", "still here");
  const auto written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].ends_with(" still here"));
}

TEST_F(LogOutputTest, ConcurrentWritersProduceWholeLines) {
  install();
  constexpr int kThreads = 8;
  constexpr int kRecords = 300;
  // Long messages make a torn or interleaved line likely to show if writes were not whole.
  const std::string padding(400, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop goes on changing it. The padding is shared by
    // reference, which holds because the threads are joined before it goes out of scope.
    threads.emplace_back([t, &padding] {
      const std::string target = fmt::format("quorvel_lib::worker{}", t);
      for (int i = 0; i < kRecords; ++i) log::info(target, "{} {} {}", t, i, padding);
    });
  }
  for (auto& thread : threads) thread.join();

  const auto written = lines();
  ASSERT_EQ(written.size(), static_cast<std::size_t>(kThreads * kRecords));
  // The worker number is matched as a single digit, which is enough for eight threads. It appears
  // in both target and message, so a line pieced together from two threads would show two
  // different numbers.
  const std::regex shape(R"(\x1b\[90m\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\x1b\[0m\x1b\[32m\[INFO\]\x1b\[0m)"
                         R"(\x1b\[90m\[quorvel_lib::worker(\d)\]\x1b\[0m (\d) (\d+) \.{400})");
  // Holds the record number expected next from each thread. Lines of different threads may
  // interleave freely, but within one thread they must count 0, 1, 2 and so on. With the total of
  // 2400 lines, this rules out lost and repeated records.
  std::vector<int> next(kThreads, 0);
  for (const auto& line : written) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
    ASSERT_EQ(match[1].str(), match[2].str());
    const int thread = std::stoi(match[2].str());
    // Each thread's records arrive in the order it wrote them.
    EXPECT_EQ(std::stoi(match[3].str()), next[static_cast<std::size_t>(thread)]++);
  }
}

}  // namespace
}  // namespace quorvel
