/*
 * Appends a dated text entry about a survived failure to the crash log, after sending the same
 * message to the error log. One mutex guards both the test path and the append, so entries from
 * several threads are written one after another.
 */
#include "commands/recovered_failure.hpp"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>
#include <string>
#include <system_error>

#include "core/config_dir.hpp"
#include "core/crash_log.hpp"
#include "core/log.hpp"
#include "core/thread_name.hpp"

namespace quorvel {
namespace {

std::mutex g_mutex;
std::optional<std::filesystem::path> g_test_path;  // guarded by g_mutex

}  // namespace

void set_recovered_failure_log_for_testing(std::optional<std::filesystem::path> path) {
  std::scoped_lock lock(g_mutex);
  g_test_path = std::move(path);
}

void record_recovered_failure(std::string_view what) {
  log::error("quorvel_lib::commands", "recovered from a failure: {}", what);
  const std::string entry = fmt::format("\n[RECOVERED FAILURE] {}\nThread: {}\nMessage: {}\n",
                                        crash_timestamp(std::chrono::system_clock::now()), current_thread_name(), what);
  std::scoped_lock lock(g_mutex);
  const std::filesystem::path path = g_test_path ? *g_test_path : crash_log_path();
  std::error_code ec;
  // An error is left in ec instead of thrown; if the directory is still missing, fopen returns
  // null and the entry is skipped.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
}

}  // namespace quorvel
