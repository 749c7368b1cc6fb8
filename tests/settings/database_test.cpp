/*
 * Opens SQLite settings databases in different starting states and checks what opening does to
 * each: creates a new file, migrates an older one with backups and a rebuild, leaves a current one
 * alone, or refuses a newer or unreadable one. Old files are prepared through a raw connection and
 * closed before SettingsDatabase opens them. Results are read back through the store, the files on
 * disk and the captured log, since the log is where the steps of a migration show. Each test works
 * in its own temporary directory.
 */
#include "settings/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/logging.hpp"
#include "fakes/temp_dir.hpp"
#include "settings/log_capture.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Builds a database the way an older program left it, with a raw connection.
void make_old_database(const fs::path& path, int user_version, int auto_vacuum) {
  // The parent directory must already exist, because SQLite creates the file but not its folders.
  // A failed ASSERT here only leaves this helper; the calling test carries on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // auto_vacuum comes before CREATE TABLE because SQLite cannot switch it from none to another
  // mode once tables exist without a VACUUM. That is also why an old file with mode 0 needs a
  // rebuild.
  const auto sql = "PRAGMA auto_vacuum = " + std::to_string(auto_vacuum) +
                   ";"
                   "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);"
                   "INSERT INTO settings VALUES ('log_config', '{\"enabled\":true,\"level\":\"debug\"}');"
                   "INSERT INTO settings VALUES ('other', 'x');"
                   "PRAGMA user_version = " +
                   std::to_string(user_version) + ";";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The row of a key; a store failure fails the test.
std::optional<std::string> row(SettingsStore& store, std::string_view key) {
  // A missing key is a success holding an empty optional, which is distinct from a store error.
  auto value = store.get(key);
  EXPECT_TRUE(value.has_value()) << value.error().display_text();
  return value ? *value : std::nullopt;
}

class SettingsDatabaseTest : public ::testing::Test {
 protected:
  // The config folder is not created by the fixture, so a test that opens a new database also
  // shows that open() creates it.
  fs::path db_path() const { return dir_ / "config" / "QuorVel.db"; }
  fs::path backup_path() const { return dir_ / "config" / "QuorVel.db.bak"; }
  TempDir dir_{"database"};
};

TEST_F(SettingsDatabaseTest, NewFileGetsCurrentVersionAndIncrementalVacuum) {
  testing::LogCapture log;
  auto db = SettingsDatabase::open(db_path());
  ASSERT_TRUE(db.has_value()) << db.error().display_text();
  // SQLite starts a new file at user_version 0, so it also passes through the version update,
  // going from 0 to 10 as the log line below shows.
  EXPECT_EQ((*db)->user_version(), kSchemaVersion);
  // Mode 2 is SQLite's incremental auto-vacuum; 0 is none and 1 is full.
  EXPECT_EQ((*db)->auto_vacuum_mode(), 2);
  // A new file has nothing worth saving, so its version update makes no backup.
  EXPECT_FALSE(fs::exists(backup_path()));
  const auto logged = log.text();
  EXPECT_NE(logged.find("数据库版本 0 < 10，更新版本号（旧版迁移逻辑已移除）"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("rebuilding database"), std::string::npos);
}

TEST_F(SettingsDatabaseTest, GetAndSetUseOneRowPerKey) {
  auto db = SettingsDatabase::open(db_path());
  ASSERT_TRUE(db.has_value());
  SettingsStore& store = **db;
  EXPECT_EQ(row(store, "log_config"), std::optional<std::string>{});
  ASSERT_TRUE(store.set("log_config", "first").has_value());
  // Setting an existing key replaces its value rather than failing on the primary key.
  ASSERT_TRUE(store.set("log_config", "second").has_value());
  EXPECT_EQ(row(store, "log_config"), std::optional<std::string>{"second"});
  // Keys and values are bound, never spliced into the statement.
  const std::string tricky = "k'); DROP TABLE settings; --";
  ASSERT_TRUE(store.set(tricky, "v'\"").has_value());
  EXPECT_EQ(row(store, tricky), std::optional<std::string>{"v'\""});
  // The earlier row is still readable, so the quoted SQL in the key was stored as plain text and
  // the table survived.
  EXPECT_EQ(row(store, "log_config"), std::optional<std::string>{"second"});

  // The log configuration goes through the same store.
  ASSERT_TRUE(save_log_config(store, LogConfig{false, "warn"}).has_value());
  EXPECT_EQ(row(store, "log_config"), std::optional<std::string>{R"({"enabled":false,"level":"warn"})"});
}

TEST_F(SettingsDatabaseTest, OlderVersionIsBackedUpMigratedAndRebuilt) {
  fs::create_directories(db_path().parent_path());
  // Version 3 with mode 0 triggers both paths in one open: the migration from 3 to 10, then the
  // rebuild from mode 0 to 2. Each is preceded by a backup to the same path.
  make_old_database(db_path(), 3, 0);
  testing::LogCapture log;
  auto db = SettingsDatabase::open(db_path());
  ASSERT_TRUE(db.has_value()) << db.error().display_text();
  EXPECT_EQ((*db)->user_version(), 10);
  EXPECT_EQ((*db)->auto_vacuum_mode(), 2);
  // Both old rows must come through the migration and the rebuild unchanged.
  EXPECT_EQ(row(**db, "other"), std::optional<std::string>{"x"});
  EXPECT_EQ(row(**db, "log_config"), std::optional<std::string>{R"({"enabled":true,"level":"debug"})"});
  ASSERT_TRUE(fs::exists(backup_path()));
  const auto logged = log.text();
  // Each fragment must appear somewhere in the log; their order is not checked.
  for (const auto* line : {"Creating pre-migration database backup (v3 → v10)", "数据库版本 3 < 10",
                           "Detected auto_vacuum=0, rebuilding database to enable incremental vacuum",
                           "Incremental auto-vacuum enabled after database rebuild", "Database backup created at: "}) {
    EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
  }
  // The last backup was made before the rebuild, so it holds version 10 and the old mode.
  sqlite3* raw = nullptr;
  // A raw read-only connection is used because opening the backup through SettingsDatabase could
  // change the very values being inspected.
  ASSERT_EQ(sqlite3_open_v2(backup_path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA user_version;", -1, &stmt, nullptr);
  // If the prepare had failed, stmt would be null and the step would not return a row, so this
  // check covers both calls.
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 10);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

TEST_F(SettingsDatabaseTest, CurrentDatabaseIsLeftAlone) {
  { ASSERT_TRUE(SettingsDatabase::open(db_path()).has_value()); }
  // Capturing starts after the first open, whose own version message for the new file would
  // otherwise break the check below.
  testing::LogCapture log;
  auto db = SettingsDatabase::open(db_path());
  ASSERT_TRUE(db.has_value());
  EXPECT_FALSE(fs::exists(backup_path()));
  EXPECT_EQ(log.text().find("数据库版本"), std::string::npos);
}

TEST_F(SettingsDatabaseTest, FailurePaths) {
  fs::create_directories(db_path().parent_path());
  // Version 11 is just one above the supported 10, the smallest step that must be refused.
  make_old_database(db_path(), 11, 2);
  const auto before = read_text(db_path());
  auto newer = SettingsDatabase::open(db_path());
  ASSERT_FALSE(newer.has_value());
  EXPECT_EQ(newer.error().display_text(), "数据库错误: 数据库版本过新（11），当前应用仅支持 10，请升级应用后再尝试。");
  // The bytes are identical, so the version is rejected before anything is written to the file.
  EXPECT_EQ(read_text(db_path()), before);
  EXPECT_FALSE(fs::exists(backup_path()));

  // Not a database at all.
  write_text(dir_ / "junk" / "QuorVel.db", std::string(4096, 'x'));
  auto junk = SettingsDatabase::open(dir_ / "junk" / "QuorVel.db");
  ASSERT_FALSE(junk.has_value());
  // The path is usable but its content is not, so this is a database error; the blocked folder
  // below gives an IO error instead.
  EXPECT_TRUE(junk.error().is<CoreError::Database>());

  // The directory that should hold the file is a file.
  write_text(dir_ / "blocked", "file");
  auto blocked = SettingsDatabase::open(dir_ / "blocked" / "QuorVel.db");
  ASSERT_FALSE(blocked.has_value());
  ASSERT_TRUE(blocked.error().is<CoreError::Io>());
  // The error names the folder that could not be used, not the database file inside it.
  EXPECT_EQ(blocked.error().as<CoreError::Io>()->path, (dir_ / "blocked").string());
}

TEST_F(SettingsDatabaseTest, FailedPreMigrationBackupOnlyWarns) {
  fs::create_directories(db_path().parent_path());
  // Mode 2 is already incremental, so no rebuild follows and the pre-migration backup is the one
  // under test.
  make_old_database(db_path(), 5, 2);
  // The entry inside keeps the directory from being empty, so it cannot simply be removed or
  // replaced by a file.
  fs::create_directories(backup_path() / "occupied");  // a directory where the backup goes
  testing::LogCapture log;
  auto db = SettingsDatabase::open(db_path());
  ASSERT_TRUE(db.has_value()) << db.error().display_text();
  EXPECT_EQ((*db)->user_version(), 10);
  // The warning names the source database rather than the blocked backup path.
  EXPECT_NE(log.text().find("Pre-migration backup failed, continuing migration: IO 错误: " + db_path().string()),
            std::string::npos)
      << log.text();
}

TEST(DatabaseBackupPath, ReplacesTheExtension) {
  // The extension is swapped for .db.bak, so an existing .db is not doubled, while a name without
  // an extension gains the whole suffix.
  EXPECT_EQ(database_backup_path("/c/QuorVel.db"), "/c/QuorVel.db.bak");
  EXPECT_EQ(database_backup_path("/c/settings"), "/c/settings.db.bak");
}

}  // namespace
}  // namespace quorvel::settings
