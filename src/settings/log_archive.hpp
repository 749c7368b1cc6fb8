#pragma once
// The error-log archive: the log files and the crash log packed into one ZIP in the logs
// directory, for the user to send when something went wrong.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.hpp"

namespace quorvel::settings {

// The regular files directly inside `dir` (links followed), sorted by path. A directory that
// cannot be read gives an empty list; unreadable entries are skipped.
std::vector<std::filesystem::path> list_regular_files(const std::filesystem::path& dir);

// Writes logs_dir/QuorVel-error-log-<local %Y%m%d-%H%M%S>.zip and answers its full path. An
// archive of the same second is never replaced: the new one gets a "-2", "-3"... suffix.
// Blocking: run it on the blocking pool. The error is the bilingual text for the user.
std::expected<std::string, std::string> create_error_log_archive(const std::filesystem::path& logs_dir,
                                                                 const std::filesystem::path& crash_log,
                                                                 const platform::Clock& clock);
// With logs_dir() and crash_log_path() of the configuration directory and the system clock.
std::expected<std::string, std::string> create_error_log_archive();

// The text for a compression job that ended abnormally (it threw or was cancelled).
std::string log_archive_task_failure(std::string_view runtime_error);

}  // namespace quorvel::settings
