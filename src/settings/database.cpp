#include "settings/database.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/config_dir.hpp"
#include "core/log.hpp"
#include "core/profile.hpp"
#include "core/try.hpp"

namespace quorvel::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "quorvel_lib::database";
constexpr std::string_view kSchemaTarget = "quorvel_lib::database::schema";

std::string sqlite_text(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }

// context is either empty, for the bare SQLite message, or a format string with one {} that
// receives it. fmt::runtime is needed because the string is not known at compile time.
CoreError sqlite_error(sqlite3* db, std::string_view context) {
  if (context.empty()) return database_error(sqlite_text(db));
  return database_error(fmt::format(fmt::runtime(context), sqlite_text(db)));
}

}  // namespace

fs::path database_backup_path(const fs::path& database) {
  auto backup = database;
  // For example, settings.db gives settings.db.bak, and data.sqlite gives data.db.bak.
  backup.replace_extension("db.bak");
  return backup;
}

// Statements go before the connection they belong to; finalizing one that was never prepared does
// nothing.
SettingsDatabase::~SettingsDatabase() {
  sqlite3_finalize(get_stmt_);
  sqlite3_finalize(set_stmt_);
  sqlite3_close_v2(db_);
}

VoidResult SettingsDatabase::exec_locked(const char* sql, std::string_view context) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(sqlite_error(db_, context));
  return {};
}

Result<int> SettingsDatabase::query_int_locked(const char* sql, std::string_view context) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(sqlite_error(db_, context));
  }
  const int rc = sqlite3_step(stmt);
  // A query that ends without a row is an error too. The message is copied before finalize,
  // because it belongs to the connection and later calls may replace it.
  if (rc != SQLITE_ROW) {
    auto error = sqlite_error(db_, context);
    sqlite3_finalize(stmt);
    return std::unexpected(std::move(error));
  }
  const int value = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

Result<int> SettingsDatabase::user_version() {
  std::scoped_lock lock(mutex_);
  return query_int_locked("PRAGMA user_version;", "读取 user_version 失败: {}");
}

Result<int> SettingsDatabase::auto_vacuum_mode() {
  std::scoped_lock lock(mutex_);
  return query_int_locked("PRAGMA auto_vacuum;", "读取 auto_vacuum 失败: {}");
}

Result<std::shared_ptr<SettingsDatabase>> SettingsDatabase::open(const fs::path& path) {
  std::error_code ec;
  // Has to be settled before sqlite3_open_v2, which creates a missing file. symlink_status does
  // not follow links, so a dangling link counts as existing.
  const bool is_new = !fs::exists(fs::symlink_status(path, ec));
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(io_error(path.parent_path(), ec));
  }

  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    auto error = database_error(sqlite_text(raw));
    sqlite3_close_v2(raw);
    return std::unexpected(std::move(error));
  }
  // The constructor is private, so make_shared cannot reach it. From here on an early return
  // closes the connection through the destructor.
  std::shared_ptr<SettingsDatabase> db(new SettingsDatabase(raw, path));
  sqlite3_extended_result_codes(raw, 1);
  // Set before the first statement, so that each one waits up to five seconds for another
  // connection's lock.
  sqlite3_busy_timeout(raw, 5000);
  {
    std::scoped_lock lock(db->mutex_);
    QV_TRY_VOID(db->exec_locked("PRAGMA foreign_keys = ON;"));
    // Before any table exists the mode takes effect at once; older files need a rebuild.
    if (is_new) QV_TRY_VOID(db->exec_locked("PRAGMA auto_vacuum = INCREMENTAL;"));
  }
  {
    std::scoped_lock lock(db->mutex_);
    QV_TRY_VOID(db->exec_locked("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)"));
  }
  // user_version locks mutex_ itself, so the scopes above must have ended.
  const int version = QV_TRY(db->user_version());
  // A new file reports 0 and gets no backup; version 7 is backed up on its way to 10; 10 and above
  // skip this.
  if (version >= 1 && version < kSchemaVersion) {
    log::info(kTarget, "Creating pre-migration database backup (v{} → v{})", version, kSchemaVersion);
    if (auto backed_up = db->backup(); !backed_up) {
      log::warn(kTarget, "Pre-migration backup failed, continuing migration: {}", backed_up.error().display_text());
    }
  }
  QV_TRY_VOID(db->migrate_schema());
  // A failed rebuild only warns: the database works without incremental vacuum and is still handed
  // out.
  if (auto vacuum = db->ensure_incremental_auto_vacuum(); !vacuum) {
    log::warn(kTarget, "Failed to ensure incremental auto-vacuum: {}", vacuum.error().display_text());
  }
  return db;
}

// Changes the version number and no table: 7 becomes 10, 10 returns at once, and 11 is refused, so
// a newer file keeps its version.
VoidResult SettingsDatabase::migrate_schema() {
  std::scoped_lock lock(mutex_);
  const int version = QV_TRY(query_int_locked("PRAGMA user_version;", "读取 user_version 失败: {}"));
  if (version > kSchemaVersion) {
    return std::unexpected(database_error(
        fmt::format("数据库版本过新（{}），当前应用仅支持 {}，请升级应用后再尝试。", version, kSchemaVersion)));
  }
  if (version == kSchemaVersion) return {};
  log::info(kSchemaTarget, "数据库版本 {} < {}，更新版本号（旧版迁移逻辑已移除）", version, kSchemaVersion);
  // A pragma takes no bound parameters; the number is our own constant.
  const auto sql = fmt::format("PRAGMA user_version = {};", kSchemaVersion);
  return exec_locked(sql.c_str(), "设置 user_version 失败: {}");
}

VoidResult SettingsDatabase::backup() {
  std::scoped_lock lock(mutex_);
  // Nothing to copy only when there is no such entry (a database that lives in memory). A file
  // whose status cannot be read is there: the backup fails naming it, and so does the rebuild
  // that would have followed it.
  std::error_code ec;
  const auto status = fs::status(path_, ec);
  // Tested before ec, because a missing file may set both.
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) return std::unexpected(io_error(path_, ec));
  // Outside a transaction (every statement here autocommits) the file is whole on disk.
  const auto target = database_backup_path(path_);
  fs::copy_file(path_, target, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(io_error(path_, ec));
  log::info(kTarget, "Database backup created at: {}", target.string());
  return {};
}

VoidResult SettingsDatabase::ensure_incremental_auto_vacuum() {
  {
    std::scoped_lock lock(mutex_);
    const int mode = QV_TRY(query_int_locked("PRAGMA auto_vacuum;", "读取 auto_vacuum 失败: {}"));
    if (mode == 2) return {};
    QV_TRY(query_int_locked("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                            "读取表数量失败: {}"));
    log::info(kTarget, "Detected auto_vacuum={}, rebuilding database to enable incremental vacuum", mode);
  }
  // Both calls lock mutex_ themselves, hence the scope above. Unlike in open, a failed backup
  // stops the work here, so the file is not rebuilt without a copy.
  QV_TRY_VOID(backup());
  QV_TRY_VOID(apply_incremental_auto_vacuum());
  log::info(kTarget, "Incremental auto-vacuum enabled after database rebuild");
  return {};
}

VoidResult SettingsDatabase::apply_incremental_auto_vacuum() {
  std::scoped_lock lock(mutex_);
  const int mode = QV_TRY(query_int_locked("PRAGMA auto_vacuum;", "读取 auto_vacuum 失败: {}"));
  if (mode == 2) return {};
  const int tables = QV_TRY(query_int_locked(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", "读取表数量失败: {}"));
  QV_TRY_VOID(exec_locked("PRAGMA auto_vacuum = INCREMENTAL;", "设置 auto_vacuum 失败: {}"));
  // On a database that already has tables the new mode takes effect only through VACUUM, which
  // rewrites the file.
  if (tables > 0) QV_TRY_VOID(exec_locked("VACUUM;", "执行 VACUUM 失败: {}"));
  return exec_locked("PRAGMA foreign_keys = ON;", "恢复 foreign_keys 失败: {}");
}

// Prepares on first use and keeps the statement in slot; the destructor finalizes it, so callers
// must not. After a failed prepare slot is null and the next call tries again. The reset has to
// come before new values can be bound.
Result<sqlite3_stmt*> SettingsDatabase::prepared_locked(sqlite3_stmt*& slot, const char* sql) {
  if (slot == nullptr && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
    slot = nullptr;
    return std::unexpected(sqlite_error(db_, {}));
  }
  sqlite3_reset(slot);
  sqlite3_clear_bindings(slot);
  return slot;
}

// A missing key gives nullopt, while a row holding NULL gives an empty string.
Result<std::optional<std::string>> SettingsDatabase::get(std::string_view key) {
  std::scoped_lock lock(mutex_);
  auto* stmt = QV_TRY(prepared_locked(get_stmt_, "SELECT value FROM settings WHERE key = ?1"));
  if (sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    return std::unexpected(sqlite_error(db_, {}));
  }
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_DONE) {
    sqlite3_reset(stmt);
    return std::nullopt;
  }
  if (rc != SQLITE_ROW) {
    auto error = sqlite_error(db_, {});
    sqlite3_reset(stmt);
    return std::unexpected(std::move(error));
  }
  // The text belongs to the statement and is lost on reset, so it is copied first.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  std::string value =
      text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))) : std::string();
  // Ends the read; a statement left on its row would keep its read lock on the file.
  sqlite3_reset(stmt);
  return value;
}

VoidResult SettingsDatabase::set(std::string_view key, std::string_view value) {
  std::scoped_lock lock(mutex_);
  // key is the primary key, so setting it to 1 and then to 2 leaves one row, holding 2.
  auto* stmt = QV_TRY(prepared_locked(set_stmt_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)"));
  if (sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_text(stmt, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    return std::unexpected(sqlite_error(db_, {}));
  }
  const int rc = sqlite3_step(stmt);
  if (rc != SQLITE_DONE) {
    auto error = sqlite_error(db_, {});
    sqlite3_reset(stmt);
    return std::unexpected(std::move(error));
  }
  sqlite3_reset(stmt);
  return {};
}

fs::path database_path() { return app_config_dir() / distribution_profile().databaseFile; }

Result<std::shared_ptr<SettingsDatabase>> init_database() { return SettingsDatabase::open(database_path()); }

}  // namespace quorvel::settings
