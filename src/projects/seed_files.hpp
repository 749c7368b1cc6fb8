#pragma once
// A narrated pipeline project starts with the system narrator in place: the character list and
// the character-to-voice table that the front end then edits through the project files.
#include "projects/messages.hpp"
#include "projects/project.hpp"

namespace quorvel::projects {

// A pipeline type (any of its three written forms) with the narration mode, both trimmed.
bool needs_narrator_seed(const Project& project);

// Writes assets/script/step1_out.json and assets/characters/voices/character_voice_mapping.json
// when needs_narrator_seed holds; does nothing otherwise. Existing files are replaced.
TextVoid seed_narrator_files(const Project& project);

// The two documents; their texts are fixed, whatever the UI language.
Json narrator_character_document();
Json narrator_voice_mapping_document();

}  // namespace quorvel::projects
