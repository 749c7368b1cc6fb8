#pragma once
// Bodies of the probing media commands, over decoded arguments. Each blocks (it runs ffprobe or
// reads the file system), so the dispatcher calls it on the blocking pool; it answers the
// command's JSON result exactly as sent, or the failure text the call fails with.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "media/probe.hpp"
#include "media/tool_locator.hpp"

namespace quorvel::media {

using MediaCommandResult = std::expected<Json, std::string>;

MediaCommandResult media_get_tool_paths();                                     // no arguments
MediaCommandResult media_get_duration(const std::string& path);                // "path"
MediaCommandResult media_get_audio_duration(const std::string& audio_file);    // "audioFile"
MediaCommandResult media_get_video_dimensions(const std::string& video_file);  // "videoFile"
MediaCommandResult media_get_video_metadata(const std::string& video_file);    // "videoFile"
MediaCommandResult media_get_file_modified_time_ms(const std::string& path);   // "path"
MediaCommandResult media_has_audio_stream(const std::string& video_file);      // "videoFile"

// The text a media command fails with when its background job itself fails (an exception
// escaped the body, or the job was cancelled), to which the dispatcher appends ": " and the
// job's description. nullopt for a name that is no blocking media command.
std::optional<std::string> media_job_failure_text(std::string_view command);

// Result records, in the member order the front end reads. A non-finite number is null.
Json media_number_json(double value);
Json media_duration_json(double duration);
Json video_dimensions_json(const VideoDimensions& dimensions);
Json video_metadata_json(const VideoMetadata& metadata);
Json media_tool_paths_json(const MediaToolPaths& paths);

}  // namespace quorvel::media
