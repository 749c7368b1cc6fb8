#pragma once
// The fixed table of the application's 113 IPC commands: each name, how it runs, and the text
// its call fails with when its background work ends abnormally. It is the one place that says
// which commands exist; the modules beside it register a handler for each.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::commands {

enum class Runs : std::uint8_t {
  Inline,        // on the thread that delivers the invoke, answered before dispatch returns
  Task,          // on a worker of the async runtime
  TaskBlocking,  // decoded on a worker, the body on the blocking pool
};

struct CommandInfo {
  std::string_view name;
  Runs runs = Runs::Task;
  std::uint8_t subsystem = 0;
  // The failure text when the command's background work ends abnormally (its body threw, or it
  // was cancelled). An empty English text: the Chinese one serves both languages. Both empty:
  // the generic "{command} 后台任务执行失败" / "Background task for {command} failed".
  std::string_view failure_zh;
  std::string_view failure_en;
};

inline constexpr std::size_t kCommandCount = 113;

std::span<const CommandInfo> command_table();
// Whole-name, byte-for-byte lookup; nullptr when the name is not in the table.
const CommandInfo* find_command(std::string_view name);

// The command's failure text, ": ", then the detail (the runtime's description of what happened).
std::string background_failure_text(const CommandInfo& info, std::string_view detail);

}  // namespace quorvel::commands
