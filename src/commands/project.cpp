// Project store commands: each loads the projects afresh, finds its project by id and keeps
// every path inside it.
#include <string>
#include <vector>

#include "commands/registry.hpp"

namespace quorvel::commands {

void register_project_commands(CommandRegistry& reg) {
  using Text = std::string;
  using Texts = std::vector<std::string>;
  const Key<Text> project_id{"projectId"};

  // Lifecycle.
  reg.add("list_projects", not_built);
  reg.add("get_project", not_built, project_id);
  reg.add("create_project", not_built, Record{"input", "ProjectInput"});
  reg.add("update_project", not_built, project_id, Record{"input", "ProjectInput"});
  reg.add("delete_project", not_built, project_id);

  // Module state.
  reg.add("read_project_module_state", not_built, project_id, Key<Text>{"moduleKey"});
  reg.add("write_project_module_state", not_built, project_id, Key<Text>{"moduleKey"}, Key<Json>{"payload"});

  // Opening folders and paths on the desktop.
  reg.add("open_project_directory", not_built, project_id, AppParam{});
  reg.add("open_projects_root_directory", not_built, AppParam{});
  reg.add("open_local_path", not_built, Key<Text>{"path"}, AppParam{});

  // Listings.
  reg.add("list_project_files", not_built, project_id, Key<Text>{"relativeDir"}, Opt<Text>{"extension"});
  reg.add("list_project_text_files", not_built, project_id, Key<Text>{"relativeDir"});
  reg.add("list_project_directories", not_built, project_id, Key<Text>{"relativeDir"});

  // File operations.
  reg.add("read_project_text_file", not_built, project_id, Key<Text>{"relativePath"});
  reg.add("write_project_text_file", not_built, project_id, Key<Text>{"relativePath"}, Key<Text>{"content"});
  reg.add("read_project_file_bundle", not_built, project_id, Key<Texts>{"relativeDirs"}, Key<Texts>{"relativePaths"});
  reg.add("move_project_file", not_built, project_id, Key<Text>{"sourceRelativePath"},
          Key<Text>{"targetRelativePath"});
  reg.add("copy_local_file_to_project", not_built, project_id, Key<Text>{"sourceFilePath"}, Key<Text>{"relativePath"});
  reg.add("delete_project_files", not_built, project_id, Key<Texts>{"relativePaths"});

  // Scripts.
  reg.add("read_project_script_source_file", not_built, Key<Text>{"sourceFilePath"});
  reg.add("select_project_script_source_file", not_built, Opt<Text>{"title"}, Opt<Text>{"filterLabel"},
          Opt<Texts>{"extensions"}, AppParam{});
  reg.add("import_project_script_file", not_built, project_id, Key<Text>{"sourceFilePath"}, Key<bool>{"appendMode"},
          Opt<Text>{"uiLanguage"});
  reg.add("process_project_script_text", not_built, project_id, Key<Text>{"content"}, Key<bool>{"appendMode"},
          Opt<Text>{"uiLanguage"}, Opt<Text>{"splitMode"}, Opt<Count>{"splitLength"});

  // Downloads and the local video scan.
  reg.add("download_project_file", not_built, project_id, Key<Text>{"relativePath"}, Key<Text>{"url"});
  reg.add("scan_local_video_files", not_built, Key<Text>{"directoryPath"});
}

}  // namespace quorvel::commands
