#pragma once
// The logging facade. A record has a level, a target (the module path of the writer, such as
// "quorvel_lib::config") and a message. A call above the process's maximum level costs one
// comparison and formats nothing. Call it inside namespace quorvel (at global scope `log` is
// the C math function). Tokens, passwords and URL queries never go into a message.
#include <atomic>
#include <cstdint>
#include <fmt/format.h>
#include <string_view>

namespace quorvel::log {

// Numbers as the log configuration maps them: 0 off, 1 error ... 5 trace.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

namespace detail {
// Starts at 0 (off): nothing is written until setup installs the output.
inline std::atomic<std::uint8_t> g_max_level{0};
// Hands a formatted record to the installed output (a no-op while none is installed).
void write_record(Level level, std::string_view target, std::string_view message);
}  // namespace detail

inline Level max_level() { return static_cast<Level>(detail::g_max_level.load(std::memory_order_relaxed)); }
inline void set_max_level(Level level) {
  detail::g_max_level.store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
}
inline bool enabled(Level level) {
  return static_cast<std::uint8_t>(level) <= detail::g_max_level.load(std::memory_order_relaxed) && level != Level::Off;
}

template <class... A>
void record(Level level, std::string_view target, fmt::format_string<A...> format, A&&... args) {
  if (!enabled(level)) return;
  detail::write_record(level, target, fmt::format(format, std::forward<A>(args)...));
}

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  record(Level::Error, target, f, std::forward<A>(a)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  record(Level::Warn, target, f, std::forward<A>(a)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  record(Level::Info, target, f, std::forward<A>(a)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  record(Level::Debug, target, f, std::forward<A>(a)...);
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  record(Level::Trace, target, f, std::forward<A>(a)...);
}

}  // namespace quorvel::log
