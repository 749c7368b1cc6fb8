#pragma once
// Unrecoverable errors. panic() hands the error's information to the installed hook chain
// (the crash-log writer, then whatever was installed before it) and ends the process.
// Failed internal checks use it; errors a user can meet are values, never panics.
#include <functional>
#include <source_location>
#include <string>

namespace quorvel {

struct PanicInfo {
  std::string message;  // the error's text, or its own description when it carries none
  std::source_location location;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Replaces the hook and returns the previous one, so a new hook can hand over to it.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// The hook in place at start: prints where and what to standard error.
void default_panic_hook(const PanicInfo& info);

[[noreturn]] void panic(std::string message, std::source_location location = std::source_location::current());

// True once any thread has entered panic(). The fatal-signal handler reads it to tell the
// abort that ends a panic (already reported) from an abort it must report itself.
bool is_panicking() noexcept;

}  // namespace quorvel
