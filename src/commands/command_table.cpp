/*
 * Holds the fixed list of commands and answers lookups by name. A row pairs a name with the way
 * the command runs, a number shared by its whole group, and optional failure texts in Chinese and
 * English. find_command goes through a hash index built from the table on first use and hands out
 * pointers into the table itself; background_failure_text takes such a row plus a detail and
 * composes the message for a failed background task. Neither the table nor the finished index
 * changes afterwards, so callers have no order to keep.
 */
#include "commands/command_table.hpp"

#include <array>
#include <fmt/format.h>
#include <unordered_map>

#include "core/error.hpp"

namespace quorvel::commands {
namespace {

constexpr Runs I = Runs::Inline;
constexpr Runs T = Runs::Task;
constexpr Runs B = Runs::TaskBlocking;

// Grouped by subsystem; within a group in name order.
constexpr std::array<CommandInfo, kCommandCount> kTable{{
    // Settings and desktop integration
    {"app_log", T, 2, {}, {}},
    {"center_project_workspace_window_title", T, 2, {}, {}},
    {"check_for_updates", T, 2, {}, {}},
    {"compress_error_logs", B, 2, "日志压缩任务执行失败", "Failed to run the log compression task"},
    {"copy_text_to_clipboard", B, 2, "剪贴板任务执行失败", "Failed to run the clipboard task"},
    {"get_auto_launch_status", T, 2, {}, {}},
    {"get_init_error", T, 2, {}, {}},
    {"get_log_config", T, 2, {}, {}},
    {"get_migration_result", T, 2, {}, {}},
    {"get_projects_root", T, 2, {}, {}},
    {"get_settings", T, 2, {}, {}},
    {"open_external", T, 2, {}, {}},
    {"pick_directory", T, 2, {}, {}},
    {"restart_app", T, 2, {}, {}},
    {"save_settings", T, 2, {}, {}},
    {"set_auto_launch", T, 2, {}, {}},
    {"set_log_config", T, 2, {}, {}},
    {"set_window_theme", T, 2, {}, {}},
    {"take_settings_notice", T, 2, {}, {}},
    {"update_tray_menu", T, 2, {}, {}},
    // Project store
    {"copy_local_file_to_project", T, 3, {}, {}},
    {"create_project", T, 3, {}, {}},
    {"delete_project", T, 3, {}, {}},
    {"delete_project_files", T, 3, {}, {}},
    {"download_project_file", T, 3, {}, {}},
    {"get_project", T, 3, {}, {}},
    {"import_project_script_file", T, 3, {}, {}},
    {"list_project_directories", T, 3, {}, {}},
    {"list_project_files", T, 3, {}, {}},
    {"list_project_text_files", T, 3, {}, {}},
    {"list_projects", T, 3, {}, {}},
    {"move_project_file", T, 3, {}, {}},
    {"open_local_path", T, 3, {}, {}},
    {"open_project_directory", T, 3, {}, {}},
    {"open_projects_root_directory", T, 3, {}, {}},
    {"process_project_script_text", T, 3, {}, {}},
    {"read_project_file_bundle", T, 3, {}, {}},
    {"read_project_module_state", T, 3, {}, {}},
    {"read_project_script_source_file", T, 3, {}, {}},
    {"read_project_text_file", T, 3, {}, {}},
    {"scan_local_video_files", B, 3, "扫描本地视频任务执行失败", "Failed to scan local videos"},
    {"select_project_script_source_file", T, 3, {}, {}},
    {"update_project", T, 3, {}, {}},
    {"write_project_module_state", T, 3, {}, {}},
    {"write_project_text_file", T, 3, {}, {}},
    // Media processing
    {"media_apply_video_label", B, 4, "视频标识合成任务执行失败", "Failed to apply the video label"},
    {"media_calculate_frame_count", I, 4, {}, {}},
    {"media_change_audio_speed", B, 4, "音频倍速任务执行失败", "Failed to change audio speed"},
    {"media_concat_videos", B, 4, "视频拼接任务执行失败", "Failed to concatenate videos"},
    {"media_create_reference_video_from_image_and_audio", B, 4, "本地参考视频合成任务执行失败", {}},
    {"media_extract_audio_track_to_wav", B, 4, "音频剥离任务执行失败", "Failed to extract the audio track"},
    {"media_extract_first_frame", B, 4, "首帧提取任务执行失败", "Failed to extract the first frame"},
    {"media_extract_last_frame", B, 4, "尾帧提取任务执行失败", "Failed to extract the last frame"},
    {"media_generate_srt_entries", I, 4, {}, {}},
    {"media_get_audio_duration", B, 4, "音频时长查询任务执行失败", "Failed to query audio duration"},
    {"media_get_audio_duration_from_filename", I, 4, {}, {}},
    {"media_get_duration", B, 4, "媒体时长查询任务执行失败", "Failed to query media duration"},
    {"media_get_file_modified_time_ms", B, 4, "文件修改时间查询任务执行失败", {}},
    {"media_get_tool_paths", B, 4, "媒体工具路径查询任务执行失败", "Failed to run the media tool path query task"},
    {"media_get_video_dimensions", B, 4, "视频尺寸查询任务执行失败", "Failed to query video dimensions"},
    {"media_get_video_metadata", B, 4, "视频元信息查询任务执行失败", "Failed to query video metadata"},
    {"media_has_audio_stream", B, 4, "音轨查询任务执行失败", "Failed to query the audio track"},
    {"media_merge_images_contact_sheet", B, 4, "道具参考板合成任务执行失败", {}},
    {"media_merge_images_side_by_side", B, 4, "图片合并任务执行失败", {}},
    {"media_merge_video_with_subtitles", B, 4, "字幕合成任务执行失败", "Failed to merge video with subtitles"},
    {"media_pad_audio_to_min_duration", B, 4, "音频补齐任务执行失败", "Failed to pad the audio duration"},
    {"media_pad_video_to_duration", B, 4, "视频补差任务执行失败", "Failed to pad the video duration"},
    {"media_preprocess_video_for_concat", B, 4, "视频预处理任务执行失败", "Failed to preprocess the video"},
    {"media_preprocess_video_segments", B, 4, "视频预处理切片任务执行失败", "Failed to preprocess video segments"},
    {"media_split_subtitle_text", I, 4, {}, {}},
    {"media_trim_audio_to_duration", B, 4, "音频截断任务执行失败", "Failed to trim the audio duration"},
    {"media_trim_video_by_audio_duration", B, 4, "视频裁剪任务执行失败", "Failed to trim the video"},
    // Media tool provisioning. The status check words its failure in the language of its
    // uiLanguage argument; its handler picks the text, the pair here is the default.
    {"resource_get_status", B, 5, "资源状态查询任务执行失败", "Resource status check task failed"},
    // Runs on a task; only its install step moves to the blocking pool.
    {"resource_start_bootstrap", T, 5, {}, {}},
    // Cloud service client
    {"quorvel_announcement_list_history", T, 6, {}, {}},
    {"quorvel_announcement_list_unread", T, 6, {}, {}},
    {"quorvel_announcement_mark_read", T, 6, {}, {}},
    {"quorvel_auth_create_recharge_handoff", T, 6, {}, {}},
    {"quorvel_auth_get_state", I, 6, {}, {}},
    {"quorvel_auth_login", T, 6, {}, {}},
    {"quorvel_auth_login_phone", T, 6, {}, {}},
    {"quorvel_auth_logout", I, 6, {}, {}},
    {"quorvel_auth_refresh_session", T, 6, {}, {}},
    {"quorvel_auth_register_email", T, 6, {}, {}},
    {"quorvel_auth_register_phone", T, 6, {}, {}},
    {"quorvel_auth_send_login_sms_code", T, 6, {}, {}},
    {"quorvel_auth_send_register_sms_code", T, 6, {}, {}},
    {"quorvel_auth_validate_token", I, 6, {}, {}},
    {"quorvel_config_get", T, 6, {}, {}},
    {"quorvel_config_get_select_style", T, 6, {}, {}},
    {"quorvel_get_base_url", I, 6, {}, {}},
    {"quorvel_member_create_voice", T, 6, {}, {}},
    {"quorvel_member_get_balance", T, 6, {}, {}},
    {"quorvel_member_get_consume_pricing_tips", T, 6, {}, {}},
    {"quorvel_member_get_transactions", T, 6, {}, {}},
    {"quorvel_member_get_voices", T, 6, {}, {}},
    {"quorvel_notification_list_history", T, 6, {}, {}},
    {"quorvel_notification_list_unread", T, 6, {}, {}},
    {"quorvel_notification_mark_read", T, 6, {}, {}},
    {"quorvel_notification_stream_start", I, 6, {}, {}},
    {"quorvel_notification_stream_stop", I, 6, {}, {}},
    {"quorvel_pay_create_wechat_qrcode", T, 6, {}, {}},
    {"quorvel_pay_query_wechat_order", T, 6, {}, {}},
    {"quorvel_style_copy_to_custom", T, 6, {}, {}},
    {"quorvel_style_delete_custom", T, 6, {}, {}},
    {"quorvel_style_list", T, 6, {}, {}},
    {"quorvel_style_save_custom", T, 6, {}, {}},
    {"quorvel_subscription_close_order", T, 6, {}, {}},
    {"quorvel_subscription_create_order", T, 6, {}, {}},
    {"quorvel_subscription_get_current", T, 6, {}, {}},
    {"quorvel_subscription_get_order", T, 6, {}, {}},
    {"quorvel_subscription_list_orders", T, 6, {}, {}},
    {"quorvel_subscription_list_products", T, 6, {}, {}},
}};

// Maps a command name to its row. Keys and pointers both refer to constant static data, so the map
// owns no strings and its entries stay valid for the whole run.
const std::unordered_map<std::string_view, const CommandInfo*>& index() {
  // Built once, on the first call; the language makes concurrent first callers wait until the
  // initialiser is done. The map is allocated and not freed, so no destructor runs for it at exit
  // and a static object torn down late can still look up a command.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string_view, const CommandInfo*>();
    m->reserve(kTable.size());
    // The loop variable must stay a reference, because the address of a copy would dangle after
    // the loop. emplace keeps the first row for a repeated name, so a duplicate would be listed by
    // command_table() yet never be found by find_command.
    for (const auto& info : kTable) m->emplace(info.name, &info);
    return m;
  }();
  return *map;
}

}  // namespace

// The span views the static table without copying it, so it may be kept. Rows come group by group,
// which means the list as a whole is not sorted by name and cannot be binary searched.
std::span<const CommandInfo> command_table() { return kTable; }

// Compares the full name exactly, case included. An unknown name gives nullptr, which the caller
// must check before reading the row: "media_get_duration" finds a Runs::TaskBlocking row,
// "Media_get_duration" finds nothing.
const CommandInfo* find_command(std::string_view name) {
  const auto& map = index();
  const auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

std::string background_failure_text(const CommandInfo& info, std::string_view detail) {
  if (info.failure_zh.empty()) {
    return localized_detail_message(fmt::format("{} 后台任务执行失败", info.name),
                                    fmt::format("Background task for {} failed", info.name), detail);
  }
  // Without an English text the Chinese one is used directly, bypassing localized_detail_message.
  // For media_merge_images_side_by_side and the detail "x" the result is "图片合并任务执行失败: x". Giving
  // such a row an English text is enough to move it to the localized path below.
  if (info.failure_en.empty()) return fmt::format("{}: {}", info.failure_zh, detail);
  return localized_detail_message(info.failure_zh, info.failure_en, detail);
}

}  // namespace quorvel::commands
