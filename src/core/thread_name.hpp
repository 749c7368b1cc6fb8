#pragma once
// Thread names as the crash log shows them: the name given with set_current_thread_name,
// "main" for the unnamed main thread, "unnamed" for any other unnamed thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel {

void set_current_thread_name(std::string name);
std::string current_thread_name();
// A small per-process number: 1 for the main thread, then 2, 3... in the order other threads
// first ask. The crash log shows it as "ThreadId(N)".
std::uint64_t current_thread_number();

// For the fatal-signal handler: copies the current thread's name (truncated, NUL-terminated)
// into `out` without allocating or locking, and returns its length.
std::size_t copy_current_thread_name(char* out, std::size_t size) noexcept;

}  // namespace quorvel
