#pragma once
// The project record, the input the front end sends to create or update one, and the file
// project_config.json that keeps a project on disk.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "projects/messages.hpp"

namespace quorvel::projects {

struct ProjectResolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string aspectRatio;
  std::string description;
  std::string name;
  bool operator==(const ProjectResolution&) const = default;
};

struct ProjectStyle {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> imgUrl;
  std::optional<std::string> bgColor;
  std::optional<std::string> imgPath;
  bool operator==(const ProjectStyle&) const = default;
};

struct Project {
  std::string id;
  std::string projectName;
  std::string projectType;
  std::string projectMode;
  ProjectResolution videoResolution;
  ProjectStyle style;
  std::string scriptLanguage;
  std::string redrawTarget;
  std::string redrawStylePrompt;
  std::string characterReferenceImageMode;
  std::string projectPath;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const Project&) const = default;
};

struct ProjectInput {
  std::string projectName;
  std::string projectType;
  std::string projectMode;
  ProjectResolution videoResolution;
  ProjectStyle style;
  std::string scriptLanguage;
  std::optional<std::string> redrawTarget;
  std::optional<std::string> redrawStylePrompt;
};

inline constexpr std::string_view kDefaultProjectType = "精品流程-手搓模式";
inline constexpr std::string_view kDefaultProjectMode = "解说模式";
inline constexpr std::string_view kDefaultScriptLanguage = "中文剧本";
inline constexpr std::string_view kProjectConfigFileName = "project_config.json";

// The record as the front end receives it: thirteen keys in a fixed order; a style's absent
// optional fields are written as null.
Json to_json(const ProjectResolution& resolution);
Json to_json(const ProjectStyle& style);
Json to_json(const Project& project);
Json to_json(Project&& project);

// Decodes the input records by their camelCase keys, or from an array of their field values in
// declaration order. The error is the JSON reader's message ("missing field `projectName`",
// "invalid type: string \"x\", expected struct ProjectInput" ...).
TextResult<ProjectInput> parse_project_input(const Json& value);
TextResult<ProjectResolution> parse_project_resolution(const Json& value);
TextResult<ProjectStyle> parse_project_style(const Json& value);

// 1280x720 "16:9", labelled in the UI language.
ProjectResolution default_project_resolution();
// "默认风格" / "Default style", no optional fields.
ProjectStyle default_project_style();
// "main_only" for the pipeline types and the redraw type (trimmed), else empty.
std::string character_reference_image_mode_for(std::string_view project_type);

// A 32-digit hexadecimal code becomes the id in 8-4-4-4-12 lower-case form; anything else gives
// the first 16 bytes of the SHA-256 of the name in that form.
std::string derive_project_id(const std::optional<std::string>& code, std::string_view name);

// A stored image path relative to the project directory with "/" separators, or nullopt when
// it cannot be made relative (a link, the directory itself, an unrelated absolute path).
std::optional<std::string> to_project_relative_path(const std::filesystem::path& project_dir, std::string_view text);

// The first key holding a string that is non-empty after trimming, trimmed.
std::optional<std::string> json_first_string(const Json& object, std::initializer_list<std::string_view> keys);
// An integer from 0 to 4294967295 under the key.
std::optional<std::uint32_t> json_u32(const Json& object, std::string_view key);

// Creates the project's folder tree and replaces project_config.json atomically.
TextVoid write_project_config(const Project& project);
// The same into another directory (a project being built or renamed aside); paths in the file are
// still made relative to the project's own projectPath.
TextVoid write_project_config(const Project& project, const std::filesystem::path& into_dir);

// Reads a project directory. A missing configuration, one that is not an object, or one that
// cannot be read or parsed gives defaults (the last with a warning in the log), so one damaged
// file never hides a project or breaks the list; it is rewritten only when the project is updated.
Project project_from_dir(const std::filesystem::path& dir, std::string_view dir_name);

}  // namespace quorvel::projects
