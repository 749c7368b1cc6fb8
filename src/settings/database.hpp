#pragma once
// The settings database: one SQLite key/value table beside settings.json, for settings that
// live outside it (the log configuration). Opened once at start-up; the connection then lives
// for the whole process behind one mutex.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/settings_store.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel::settings {

inline constexpr int kSchemaVersion = 10;

// The backup copy lies beside the database, its extension replaced by "db.bak".
std::filesystem::path database_backup_path(const std::filesystem::path& database);

class SettingsDatabase final : public SettingsStore {
 public:
  ~SettingsDatabase() override;
  SettingsDatabase(const SettingsDatabase&) = delete;
  SettingsDatabase& operator=(const SettingsDatabase&) = delete;

  // Creates the file when missing, brings the schema to kSchemaVersion (backing the file up
  // first when it is older) and makes sure it uses incremental auto-vacuum.
  static Result<std::shared_ptr<SettingsDatabase>> open(const std::filesystem::path& path);

  Result<std::optional<std::string>> get(std::string_view key) override;
  VoidResult set(std::string_view key, std::string_view value) override;

  const std::filesystem::path& path() const { return path_; }
  Result<int> user_version();
  Result<int> auto_vacuum_mode();

 private:
  SettingsDatabase(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}

  // Each *_locked step expects mutex_ to be held.
  VoidResult exec_locked(const char* sql, std::string_view context = {});
  Result<int> query_int_locked(const char* sql, std::string_view context);
  VoidResult migrate_schema();
  VoidResult backup();
  VoidResult ensure_incremental_auto_vacuum();
  VoidResult apply_incremental_auto_vacuum();
  Result<sqlite3_stmt*> prepared_locked(sqlite3_stmt*& slot, const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;             // guarded by mutex_ (SQLite's own mutex is off)
  sqlite3_stmt* get_stmt_ = nullptr;  // prepared once, kept for reuse
  sqlite3_stmt* set_stmt_ = nullptr;
  std::filesystem::path path_;
};

// The configuration directory joined with the profile's databaseFile.
std::filesystem::path database_path();
Result<std::shared_ptr<SettingsDatabase>> init_database();

}  // namespace quorvel::settings
