#pragma once
// Cutting a script into episodes and storing them in the project's script folder: by the
// author's markers, or by a word budget when there are none; replacing the script or appending
// episodes after the highest existing number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "projects/messages.hpp"
#include "projects/project.hpp"
#include "projects/project_paths.hpp"

namespace quorvel::projects {

inline constexpr std::string_view kScriptFolder = "assets/pre_clipped";
inline constexpr std::string_view kBackgroundMarker = "---背景信息---";
inline constexpr std::uint64_t kDefaultWordBudget = 900;

struct ScriptSections {
  std::optional<std::string> background;
  std::vector<std::string> segments;
};

struct ScriptSaveResult {
  std::vector<std::string> savedFiles;
  bool appendMode = false;
};

struct MarkerMatch {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The split markers "---分割标记N---" (N: one or more Unicode decimal digits), left to right.
std::vector<MarkerMatch> find_split_markers(std::string_view text);
bool has_split_marker(std::string_view text);

// Ideographs when they make up at least a tenth of the non-space characters, else English words.
std::uint64_t count_script_words(std::string_view text);
ScriptSections parse_script_sections(std::string_view text);
std::vector<std::string> split_script_into_episodes(std::string_view text, std::uint64_t budget);

// 900 unless splitMode is "length" (ASCII case ignored); then splitLength clamped to 100..5000.
std::uint64_t script_word_budget(const std::optional<std::string>& split_mode,
                                 const std::optional<std::uint64_t>& split_length);

std::string background_info_file_name(const Project& project, const std::optional<std::string>& language);
std::string script_segment_file_name(std::string_view project_name, std::uint64_t number);

// The episode number of "<name>_part<digits>.txt" (ASCII digits fitting 64 bits), else nullopt.
std::optional<std::uint64_t> script_segment_number(std::string_view project_name, std::string_view file_name);
// "<name>_part<Unicode digits>.txt".
bool is_script_segment_file(std::string_view project_name, std::string_view file_name);

TextResult<std::string> write_script_segment(const Project& project, const fs::path& folder, std::uint64_t number,
                                             std::string_view text);

// Calls on one project run one after another, so two appends never take the same numbers. The
// new files are staged under hidden temp names and swapped in together, the old episodes
// removed last: a kill leaves the folder as before, or as after once it is next accessed.
TextResult<ScriptSaveResult> save_script_text(const Project& project, std::string_view content, bool append,
                                              const std::optional<std::string>& ui_language,
                                              const std::optional<std::string>& split_mode,
                                              const std::optional<std::uint64_t>& split_length);

Json serialize_script_save_result(const ScriptSaveResult& result);

TextResult<ScriptSaveResult> process_project_script_text(const StorageLocation& location, std::string_view project_id,
                                                         std::string_view content, bool append,
                                                         const std::optional<std::string>& ui_language,
                                                         const std::optional<std::string>& split_mode,
                                                         const std::optional<std::uint64_t>& split_length);

}  // namespace quorvel::projects
