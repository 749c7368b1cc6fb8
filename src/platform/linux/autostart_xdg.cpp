// Start at login through an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<name>.desktop.
// The file itself stands for the registration; its X-GNOME-Autostart-enabled key is the
// approval mark that desktop start-up settings turn off. Hidden=true, the XDG way of deleting
// a system-wide entry for one user, counts as turned off as well.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ascii.hpp"
#include "core/whole_file.hpp"
#include "platform/autostart.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkKey = "X-GNOME-Autostart-enabled";

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The entry name becomes a file name, so it must stay one component inside the directory.
bool is_valid_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0' || c == '\n' || c == '\r') return false;
  }
  return true;
}

// Desktop Entry value escaping: backslash, and line breaks that would end the value.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

// One quoted Exec argument: inside the quotes ", `, $ and \ take a backslash; % is doubled so
// that it is not read as a field code. The result is then escaped as any string value.
std::string exec_argument(std::string_view program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

struct ParsedEntry {
  std::optional<std::string> mark;  // the raw value of the approval key
  bool hidden = false;
};

// Calls visit(key, value) for each key of the [Desktop Entry] group, in file order, until it
// returns false. Comments, blank lines, other groups and lines without "=" are skipped.
template <class Visit>
void for_each_main_group_key(const std::string& text, Visit visit) {
  std::istringstream in(text);
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    std::string_view view = trim_blanks(line);
    if (view.empty() || view.front() == '#') continue;
    if (view.front() == '[') {
      in_main_group = view == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = view.find('=');
    if (eq == std::string_view::npos) continue;
    if (!visit(trim_blanks(view.substr(0, eq)), trim_blanks(view.substr(eq + 1)))) return;
  }
}

ParsedEntry parse_entry(const std::string& text) {
  ParsedEntry parsed;
  for_each_main_group_key(text, [&](std::string_view key, std::string_view value) {
    if (key == kMarkKey) parsed.mark = std::string(value);
    if (key == "Hidden" && ascii_lower(value) == "true") parsed.hidden = true;
    return true;
  });
  return parsed;
}

std::expected<std::string, std::error_code> read_file(const fs::path& path) {
  std::string text;
  if (auto ec = read_file_bytes(path, text)) return std::unexpected(ec);
  return text;
}

// Temp file beside the target, then rename: a desktop never reads half an entry.
std::expected<void, std::error_code> replace_file(const fs::path& path, const std::string& content) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  fs::path temp = path;
  temp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." + std::to_string(stamp);
  auto replaced = replace_file_via(temp, path, content, 0644);
  if (!replaced) return std::unexpected(replaced.error().error);
  return {};
}

std::string render_entry(std::string_view name, std::string_view exec_line, std::string_view mark) {
  std::string out = "[Desktop Entry]\nType=Application\n";
  out += "Name=" + escape_value(name) + "\n";
  out += "Exec=" + std::string(exec_line) + "\n";
  out += "Terminal=false\n";
  out += std::string(kMarkKey) + "=" + std::string(mark) + "\n";
  return out;
}

// Reads the Exec line of an existing entry so that approving keeps it.
std::optional<std::string> exec_line_of(const std::string& text) {
  std::optional<std::string> exec;
  for_each_main_group_key(text, [&](std::string_view key, std::string_view value) {
    if (key != "Exec") return true;
    exec = std::string(value);
    return false;
  });
  return exec;
}

class XdgAutostart final : public Autostart {
 public:
  explicit XdgAutostart(const KnownFolders& folders) : folders_(folders) {}

  std::expected<void, std::error_code> write_entry(std::string_view name, const fs::path& program) override {
    auto path = entry_path(name);
    if (!path) return std::unexpected(path.error());
    const std::string program_text = program.string();
    if (program_text.empty() || program_text.find_first_of("\n\r") != std::string::npos) {
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(ec);
    // Rewriting the entry keeps the user's approval mark, as the registration and the mark
    // are separate things.
    std::string mark = "true";
    if (fs::exists(*path, ec)) {
      auto existing = read_file(*path);
      if (!existing) return std::unexpected(existing.error());
      if (auto parsed = parse_entry(*existing); parsed.mark) mark = *parsed.mark;
    }
    return replace_file(*path, render_entry(name, exec_argument(program_text), mark));
  }

  std::expected<bool, std::error_code> approve_entry(std::string_view name) override {
    auto path = entry_path(name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    if (!fs::exists(*path, ec)) return false;  // the mark lives in the entry itself
    auto existing = read_file(*path);
    if (!existing) return std::unexpected(existing.error());
    auto exec = exec_line_of(*existing);
    if (!exec) return false;
    auto done = replace_file(*path, render_entry(name, *exec, "true"));
    if (!done) return std::unexpected(done.error());
    return true;
  }

  std::expected<bool, std::error_code> remove_entry(std::string_view name) override {
    auto path = entry_path(name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    const auto status = fs::symlink_status(*path, ec);
    if (ec || status.type() == fs::file_type::not_found) {
      if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec);
      return false;
    }
    if (status.type() == fs::file_type::directory)
      return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    if (!fs::remove(*path, ec)) {
      if (ec) return std::unexpected(ec);
      return false;
    }
    return true;
  }

  std::expected<AutostartState, std::error_code> read_entry(std::string_view name) override {
    auto path = entry_path(name);
    if (!path) return std::unexpected(path.error());
    std::error_code ec;
    const auto dir_status = fs::status(path->parent_path(), ec);
    if (dir_status.type() == fs::file_type::not_found) return AutostartState{};
    if (ec) return std::unexpected(ec);
    if (dir_status.type() != fs::file_type::directory)
      return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    const auto status = fs::status(*path, ec);
    if (status.type() == fs::file_type::not_found) return AutostartState{};
    if (ec) return std::unexpected(ec);
    if (status.type() != fs::file_type::regular) return AutostartState{};
    auto text = read_file(*path);
    if (!text) return std::unexpected(text.error());
    const auto parsed = parse_entry(*text);
    AutostartState state;
    state.registered = true;
    state.turned_off = parsed.hidden || (parsed.mark && ascii_lower(*parsed.mark) == "false");
    return state;
  }

 private:
  std::expected<fs::path, std::error_code> entry_path(std::string_view name) const {
    if (!is_valid_entry_name(name)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto config = folders_.roaming_app_data();
    if (!config) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return *config / "autostart" / (std::string(name) + ".desktop");
  }

  const KnownFolders& folders_;
};

}  // namespace

std::unique_ptr<Autostart> make_xdg_autostart(const KnownFolders& folders) {
  return std::make_unique<XdgAutostart>(folders);
}

}  // namespace quorvel::platform
