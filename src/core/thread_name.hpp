#pragma once
// Thread names as the crash log shows them: the name given with set_current_thread_name,
// "main" for the unnamed main thread, "unnamed" for any other unnamed thread.
#include <cstdint>
#include <string>

namespace quorvel {

void set_current_thread_name(std::string name);
std::string current_thread_name();
// A small per-process number, 1 for the first thread that asks (normally the main thread).
std::uint64_t current_thread_number();

}  // namespace quorvel
