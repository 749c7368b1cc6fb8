// Project store commands: each loads the projects afresh, finds its project by id and keeps
// every path inside it. The handlers only decode, call the projects library and encode.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/records.hpp"
#include "commands/registry.hpp"
#include "projects/download.hpp"
#include "projects/project_commands.hpp"
#include "projects/project_files.hpp"
#include "projects/relative_paths.hpp"
#include "projects/script_source.hpp"
#include "projects/script_split.hpp"
#include "projects/video_scan.hpp"
#include "settings/app_settings.hpp"

namespace quorvel::commands {
namespace {

using Text = std::string;
using Texts = std::vector<std::string>;
using projects::commands::CommandResult;

// Taken afresh per call: a storage directory changed in the settings applies to the next command.
projects::StorageLocation storage() {
  auto& service = settings::app_settings();
  // One copy of the settings serves the whole call, so the test for a chosen directory and the
  // read of it below see the same value.
  const settings::AppSettings current = service.current();
  std::optional<std::filesystem::path> chosen;
  if (current.projectStorageDir) chosen = std::filesystem::path(*current.projectStorageDir);
  // With no directory set, chosen is empty and the default goes along as the second argument. Both
  // are passed in either case, leaving the choice between them to the projects library.
  return projects::make_storage_location(chosen, service.places().default_storage_dir);
}

// Turns a library result into a command's answer: the error is moved on as the failure text, a
// value becomes JSON. It fits types that Json can be built from directly; results that need their
// own serializer, such as the file bundle and the script result, are handled separately.
template <class T>
CommandResult to_result(projects::TextResult<T> value) {
  if (!value) return std::unexpected(std::move(value).error());
  return Json(std::move(*value));
}

// Work that waits for a person or the network runs on the blocking pool, so the worker that
// carries the task stays free for other commands.
template <class Fn>
CommandResult wait_blocking(Runtime* runtime, Fn fn) {
  // There are two layers of failure. The outer one means that the job itself ended abnormally, and
  // its description becomes the command's failure text; the inner CommandResult is what fn
  // returned, success or failure, and is passed on as it is. The call hands back the finished
  // result, which is why the callers' lambdas can capture their locals by reference.
  auto outcome = runtime->run_blocking(std::move(fn));
  if (!outcome) return std::unexpected(outcome.error().describe());
  return std::move(*outcome);
}

// Unwraps the count but keeps absence: no count stays nullopt and a count of 0 stays 0, so the
// library can tell the two apart.
std::optional<std::uint64_t> count_value(const std::optional<Count>& count) {
  if (!count) return std::nullopt;
  return count->value;
}

// Lifecycle.
CommandResult handle_list_projects() { return projects::commands::list_projects(storage()); }
CommandResult handle_get_project(Text project_id) { return projects::commands::get_project(storage(), project_id); }

// The handler gets an already decoded ProjectInput, so malformed input is a matter for decoding
// and not for this body.
CommandResult handle_create_project(projects::ProjectInput input) {
  return projects::commands::create_project(storage(), input);
}

// An absent base is passed on as an empty optional, not replaced by the input: a base equal to the
// input would make every field look unchanged.
CommandResult handle_update_project(Text project_id, projects::ProjectInput input,
                                    std::optional<projects::ProjectInput> base) {
  return projects::commands::update_project(storage(), project_id, input, base);
}

CommandResult handle_delete_project(Text project_id) {
  return projects::commands::delete_project(storage(), project_id);
}

// Module state.
CommandResult handle_read_module_state(Text project_id, Text module_key) {
  return projects::commands::read_project_module_state(storage(), project_id, module_key);
}
// The payload is taken as raw Json and handed over whole, so modules can change its shape without
// a change here.
CommandResult handle_write_module_state(Text project_id, Text module_key, Json payload) {
  return projects::commands::write_project_module_state(storage(), project_id, module_key, payload);
}

// Desktop.
CommandResult handle_open_project_directory(Text project_id, std::shared_ptr<AppHandle> app) {
  return projects::commands::open_project_directory(storage(), app->opener(), project_id);
}
CommandResult handle_open_projects_root_directory(std::shared_ptr<AppHandle> app) {
  return projects::commands::open_projects_root_directory(storage(), app->opener());
}
CommandResult handle_open_local_path(Text path, std::shared_ptr<AppHandle> app) {
  return projects::commands::open_local_path(app->opener(), path);
}

// Listings.
CommandResult handle_list_project_files(Text project_id, Text relative_dir, std::optional<Text> extension) {
  return to_result(projects::list_project_files_by_id(storage(), project_id, relative_dir, extension));
}
CommandResult handle_list_project_text_files(Text project_id, Text relative_dir) {
  // The same listing as handle_list_project_files with the extension fixed, written without a dot.
  return to_result(projects::list_project_files_by_id(storage(), project_id, relative_dir, Text("txt")));
}
CommandResult handle_list_project_directories(Text project_id, Text relative_dir) {
  return to_result(projects::list_project_directories(storage(), project_id, relative_dir));
}

// File operations.
CommandResult handle_read_text_file(Text project_id, Text relative_path) {
  return to_result(projects::read_project_text_file(storage(), project_id, relative_path));
}
// true as always, or the kept copy's project-relative path when a damaged JSON file was replaced
// on request.
CommandResult handle_write_text_file(Text project_id, Text relative_path, Text content,
                                     std::optional<bool> replace_damaged) {
  // A missing flag counts as false, so replacing a damaged file takes an explicit true from the
  // page.
  const auto damaged =
      replace_damaged.value_or(false) ? projects::DamagedJson::KeepAndReplace : projects::DamagedJson::Refuse;
  // The result nests an optional in an expected: an error, a success with no kept copy, or a
  // success with the path of one.
  auto written = projects::write_project_text_file(storage(), project_id, relative_path, content, damaged);
  if (!written) return std::unexpected(std::move(written).error());
  // The first star reaches the optional and the second the path in it. A plain write answers true,
  // a write that kept a damaged file answers a string, so the page has to tell the two types
  // apart.
  return *written ? Json(std::move(**written)) : Json(true);
}
CommandResult handle_read_file_bundle(Text project_id, Texts relative_dirs, Texts relative_paths) {
  auto bundle = projects::read_project_file_bundle(storage(), project_id, relative_dirs, relative_paths);
  if (!bundle) return std::unexpected(std::move(bundle).error());
  // The bundle goes through its own serializer and not to_result, so the shape of the JSON is set
  // in the projects library.
  return projects::serialize_project_file_bundle(*bundle);
}
CommandResult handle_move_file(Text project_id, Text source, Text target) {
  return to_result(projects::move_project_file(storage(), project_id, source, target));
}
// The source is a path on the local disk, the target one relative to the project; the two texts
// are not interchangeable.
CommandResult handle_copy_local_file(Text project_id, Text source_file_path, Text relative_path) {
  return to_result(projects::copy_local_file_to_project(storage(), project_id, source_file_path, relative_path));
}
CommandResult handle_delete_files(Text project_id, Texts relative_paths) {
  return to_result(projects::delete_project_files(storage(), project_id, relative_paths));
}

// Scripts.
CommandResult script_answer(projects::TextResult<projects::ScriptSaveResult> saved) {
  // Shared by the import and the pasted-text command, so both answer with the same JSON shape.
  if (!saved) return std::unexpected(std::move(saved).error());
  return projects::serialize_script_save_result(*saved);
}
CommandResult handle_read_script_source(Text source_file_path) {
  return to_result(projects::read_script_source_file(source_file_path));
}
CommandResult handle_select_script_source(std::optional<Text> title, std::optional<Text> filter_label,
                                          std::optional<Texts> extensions, std::shared_ptr<AppHandle> app,
                                          Runtime* runtime) {
  // The dialog stays open as long as the user likes, so it waits on the blocking pool. The lambda
  // borrows the handler's parameters, app included, which is valid because wait_blocking returns
  // only with the outcome.
  return wait_blocking(runtime, [&]() -> CommandResult {
    auto chosen = projects::select_script_source_file(app->dialogs(), title, filter_label, extensions);
    if (!chosen) return std::unexpected(std::move(chosen).error());
    // Three outcomes: an error is a failure, a chosen file is its value, and an empty choice is a
    // successful null. The page should treat null as nothing picked and not as an error.
    return *chosen ? Json(**chosen) : Json(nullptr);
  });
}
CommandResult handle_import_script(Text project_id, Text source_file_path, bool append,
                                   std::optional<Text> ui_language) {
  // A missing language is passed on as missing; no default is chosen here.
  return script_answer(
      projects::import_project_script_file(storage(), project_id, source_file_path, append, ui_language));
}
CommandResult handle_process_script_text(Text project_id, Text content, bool append, std::optional<Text> ui_language,
                                         std::optional<Text> split_mode, std::optional<Count> split_length) {
  // Split mode and length are optional independently of each other, and the combination is left to
  // the library. count_value keeps a missing length from turning into 0.
  return script_answer(projects::process_project_script_text(storage(), project_id, content, append, ui_language,
                                                             split_mode, count_value(split_length)));
}

// Downloads and the local video scan.
CommandResult handle_download(Text project_id, Text relative_path, Text url, Runtime* runtime) {
  // Read before the wait starts, so the download works with one location even if the storage
  // setting changes while the job is queued or running.
  const auto location = storage();
  return wait_blocking(runtime, [&]() -> CommandResult {
    return to_result(projects::download_project_file(location, project_id, relative_path, url));
  });
}
CommandResult handle_scan_local_video_files(Text directory_path) {
  return to_result(projects::scan_local_video_files(directory_path));
}

}  // namespace

// Registers the handlers above under the names the page calls. Descriptors follow the order of the
// handler's parameters, injected ones included. Many handlers take several texts in a row, so a
// swapped pair of keys compiles and only shows up as wrong paths at run time.
void register_project_commands(CommandRegistry& reg) {
  // One descriptor serves all commands that work on a project, which keeps the key spelled the
  // same everywhere.
  const Key<Text> project_id{"projectId"};

  // Lifecycle.
  reg.add("list_projects", handle_list_projects);
  reg.add("get_project", handle_get_project, project_id);
  // Shared by create and update, so both read the record from the same key.
  const Key<projects::ProjectInput> input{"input"};
  reg.add("create_project", handle_create_project, input);
  // `base`, when sent, is the record the edit was made from: only the fields changed from it apply.
  reg.add("update_project", handle_update_project, project_id, input, Opt<projects::ProjectInput>{"base"});
  reg.add("delete_project", handle_delete_project, project_id);

  // Module state.
  reg.add("read_project_module_state", handle_read_module_state, project_id, Key<Text>{"moduleKey"});
  // Key<Json> passes the value through without a fixed type, matching the handler's raw payload.
  reg.add("write_project_module_state", handle_write_module_state, project_id, Key<Text>{"moduleKey"},
          Key<Json>{"payload"});

  // Opening folders and paths on the desktop.
  reg.add("open_project_directory", handle_open_project_directory, project_id, AppParam{});
  reg.add("open_projects_root_directory", handle_open_projects_root_directory, AppParam{});
  reg.add("open_local_path", handle_open_local_path, Key<Text>{"path"}, AppParam{});

  // Listings.
  reg.add("list_project_files", handle_list_project_files, project_id, Key<Text>{"relativeDir"},
          Opt<Text>{"extension"});
  // Takes no extension key, since the handler fixes it; a page that needs another type uses
  // list_project_files.
  reg.add("list_project_text_files", handle_list_project_text_files, project_id, Key<Text>{"relativeDir"});
  reg.add("list_project_directories", handle_list_project_directories, project_id, Key<Text>{"relativeDir"});

  // File operations.
  reg.add("read_project_text_file", handle_read_text_file, project_id, Key<Text>{"relativePath"});
  // `replaceDamaged`: a ".json" file there that does not parse is kept beside it, then written over.
  reg.add("write_project_text_file", handle_write_text_file, project_id, Key<Text>{"relativePath"},
          Key<Text>{"content"}, Opt<bool>{"replaceDamaged"});
  // Directories come first, then single files. Both are lists of texts, so only the order
  // separates them.
  reg.add("read_project_file_bundle", handle_read_file_bundle, project_id, Key<Texts>{"relativeDirs"},
          Key<Texts>{"relativePaths"});
  // Source first, then target: reversed, the move would run the other way.
  reg.add("move_project_file", handle_move_file, project_id, Key<Text>{"sourceRelativePath"},
          Key<Text>{"targetRelativePath"});
  reg.add("copy_local_file_to_project", handle_copy_local_file, project_id, Key<Text>{"sourceFilePath"},
          Key<Text>{"relativePath"});
  reg.add("delete_project_files", handle_delete_files, project_id, Key<Texts>{"relativePaths"});

  // Scripts.
  reg.add("read_project_script_source_file", handle_read_script_source, Key<Text>{"sourceFilePath"});
  // The last two descriptors have no key: the application handle and the runtime are injected and
  // not sent by the page. They still have to stand where the handler has app and runtime.
  reg.add("select_project_script_source_file", handle_select_script_source, Opt<Text>{"title"},
          Opt<Text>{"filterLabel"}, Opt<Texts>{"extensions"}, AppParam{}, RuntimeParam{});
  // The append choice is a plain Key<bool>, so it has no default here; it decides between adding
  // to a script and not adding, and the page has to state it.
  reg.add("import_project_script_file", handle_import_script, project_id, Key<Text>{"sourceFilePath"},
          Key<bool>{"appendMode"}, Opt<Text>{"uiLanguage"});
  // "splitLength" is read as a Count, like "maxChars" in the media commands, and not as a bare
  // integer.
  reg.add("process_project_script_text", handle_process_script_text, project_id, Key<Text>{"content"},
          Key<bool>{"appendMode"}, Opt<Text>{"uiLanguage"}, Opt<Text>{"splitMode"}, Opt<Count>{"splitLength"});

  // Downloads and the local video scan.
  reg.add("download_project_file", handle_download, project_id, Key<Text>{"relativePath"}, Key<Text>{"url"},
          RuntimeParam{});
  // Takes a directory and no project id, so the handler doesn't look up the storage location at
  // all.
  reg.add("scan_local_video_files", handle_scan_local_video_files, Key<Text>{"directoryPath"});
}

}  // namespace quorvel::commands
