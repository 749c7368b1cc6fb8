/*
 * Builds error log archives in a temp directory and reads them back with libarchive to check entry
 * names, order and contents. The fixture fixes the clock at a known local time, because the
 * archive name is made from it. A test writes log files, calls archive() and passes the returned
 * path to read_zip. The last test checks the directory listing on its own, without the fixture.
 */
#include "settings/log_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <clocale>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/settings_commands.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Reads the archive back with the real reader: entry names and contents, in order.
Entries read_zip(const fs::path& path) {
  // The reader converts names to the locale's charset; in the C locale it cannot show UTF-8.
  const std::string saved_locale = std::setlocale(LC_CTYPE, nullptr);
  // saved_locale has to be a std::string copy: a later setlocale call may overwrite the buffer
  // behind the returned pointer.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  Entries entries;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  EXPECT_EQ(archive_read_open_filename(a, path.c_str(), 10240), ARCHIVE_OK) << archive_error_string(a);
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string content;
    char buffer[4096];
    la_ssize_t got = 0;
    while ((got = archive_read_data(a, buffer, sizeof buffer)) > 0)
      content.append(buffer, static_cast<std::size_t>(got));
    // archive_read_data gives 0 at the end of an entry and a negative value on an error, so the
    // loop ends the same way for both and this check tells them apart.
    EXPECT_GE(got, 0) << archive_error_string(a);
    // The path name belongs to the entry, which the next header read reuses, so it is copied into
    // the result here.
    entries.emplace_back(archive_entry_pathname(entry), std::move(content));
  }
  archive_read_free(a);
  std::setlocale(LC_CTYPE, saved_locale.c_str());
  return entries;
}

class LogArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2025-03-01 14:05:09 in local time, whatever the zone.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
    local.tm_year = 125, local.tm_mon = 2, local.tm_mday = 1, local.tm_hour = 14, local.tm_min = 5, local.tm_sec = 9;
    // A negative value makes mktime work out whether daylight saving applies, which keeps the
    // local hour at 14 in any zone.
    local.tm_isdst = -1;
    clock_.at = std::chrono::system_clock::from_time_t(std::mktime(&local));
  }
  fs::path logs() const { return dir_ / "config" / "logs"; }
  fs::path crash() const { return dir_ / "config" / "crash.log"; }
  std::expected<std::string, std::string> archive() { return create_error_log_archive(logs(), crash(), clock_); }

  TempDir dir_{"log-archive"};
  testing::FakeClock clock_;
};

// Names are ordered by byte: 'B' (0x42) comes before 'a' (0x61). The crash log is added last,
// although "crash.log" would sort before "logs/". Subdirectories are not entered, and the zip
// extension is left out only in lower case.
TEST_F(LogArchiveTest, PacksLogFilesInPathOrderThenTheCrashLog) {
  write_text(logs() / "app.log", "app line\n");
  write_text(logs() / "B.log", std::string(200'000, 'b'));  // more than one read buffer
  write_text(logs() / "old.zip", "zip");
  write_text(logs() / "archive.ZIP", "upper-case extension is packed");
  write_text(logs() / "sub" / "inner.log", "not packed");
  write_text(crash(), "crash report");

  auto path = archive();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, (logs() / "QuorVel-error-log-20250301-140509.zip").string());
  const Entries expected = {{"logs/B.log", std::string(200'000, 'b')},
                            {"logs/app.log", "app line\n"},
                            {"logs/archive.ZIP", "upper-case extension is packed"},
                            {"crash.log", "crash report"}};
  EXPECT_EQ(read_zip(*path), expected);
}

TEST_F(LogArchiveTest, ReadmeWhenNothingWasPacked) {
  // No logs directory at all and a crash log that is a directory.
  fs::create_directories(crash());
  auto path = archive();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_TRUE(fs::is_directory(logs()));
  const Entries expected = {{"README.txt", "No log files were found.\n"}};
  EXPECT_EQ(read_zip(*path), expected);

  // A later archive leaves the earlier one out (its extension is zip).
  clock_.at += std::chrono::seconds(5);
  // Five seconds later the name ends in 140514, so no number is added. The first zip now lies in
  // the logs directory; if it were packed, the README would not be the sole entry.
  auto second = archive();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(read_zip(*second), expected);
}

TEST_F(LogArchiveTest, ArchivesOfTheSameSecondGetDistinctNames) {
  write_text(logs() / "QuorVel.log", "first");
  auto first = archive();
  // The clock stands still, so the second and third archives find their plain name taken and get
  // -2 and -3. The changed content shows that the first archive is not overwritten.
  write_text(logs() / "QuorVel.log", "second");
  auto second = archive();
  auto third = archive();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(fs::path(*first).filename(), "QuorVel-error-log-20250301-140509.zip");
  EXPECT_EQ(fs::path(*second).filename(), "QuorVel-error-log-20250301-140509-2.zip");
  EXPECT_EQ(fs::path(*third).filename(), "QuorVel-error-log-20250301-140509-3.zip");
  EXPECT_EQ(read_zip(*first), (Entries{{"logs/QuorVel.log", "first"}}));
  EXPECT_EQ(read_zip(*second), (Entries{{"logs/QuorVel.log", "second"}}));
}

TEST_F(LogArchiveTest, EntryNamesKeepUtf8AndReplaceOtherNames) {
  // The byte 0xff is never valid in UTF-8. The whole file name is replaced by QuorVel.log, not
  // just the bad byte.
  write_text(logs() / "bad\xff.log", "x");
  write_text(logs() / "日志.log", "y");
  auto path = archive();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(read_zip(*path), (Entries{{"logs/QuorVel.log", "x"}, {"logs/日志.log", "y"}}));
}

TEST_F(LogArchiveTest, FailuresAreBilingualTexts) {
  override_ui_language_for_testing(false);
  write_text(dir_ / "config" / "logs", "a file where the directory should be");
  auto no_dir = archive();
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_TRUE(no_dir.error().starts_with("创建日志目录失败: ")) << no_dir.error();

  // With the blocking file gone, the same call can create the directory and succeed.
  fs::remove(dir_ / "config" / "logs");
  override_ui_language_for_testing(true);
  EXPECT_EQ(compress_error_logs(logs(), crash(), clock_)->get<std::string>(),
            (logs() / "QuorVel-error-log-20250301-140509.zip").string());
  EXPECT_EQ(log_archive_task_failure("cancelled"), "Failed to run the log compression task: cancelled");
  override_ui_language_for_testing(std::nullopt);
}

TEST(ListRegularFiles, SortsByBytesAndSkipsDirectories) {
  TempDir dir("list-files");
  for (const auto* name : {"b.log", "B.log", "a.log", "\xc3\xa9.log"}) write_text(dir / name, "x");
  fs::create_directories(dir / "A-dir");
  // A link to a regular file is listed like the file itself. Bytes compare as unsigned, so the
  // name starting with 0xc3 comes last, after "link.log".
  fs::create_symlink(dir / "a.log", dir / "link.log");
  std::vector<std::string> names;
  for (const auto& p : list_regular_files(dir.path())) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"B.log", "a.log", "b.log", "link.log", "\xc3\xa9.log"}));
  EXPECT_TRUE(list_regular_files(dir / "missing").empty());
}

}  // namespace
}  // namespace quorvel::settings
