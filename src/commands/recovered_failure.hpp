#pragma once
// A short dated entry in crash.log for a failure the program survived: a command handler that
// threw, a blocking job that ended abnormally. The full crash report is for failures that end
// the process; these entries only leave a trace for support beside it.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel {

// Appends the entry to crash_log_path() (creating its directory) and logs it as an error.
// Never fails: a crash log that cannot be written is skipped.
void record_recovered_failure(std::string_view what);

// Tests point the entries at a file of their own; nullopt restores crash_log_path().
void set_recovered_failure_log_for_testing(std::optional<std::filesystem::path> path);

}  // namespace quorvel
