#include "fake_cloud/model_groups.hpp"

#include <array>
#include <utility>

namespace quorvel::testing::model_groups {
namespace {

constexpr std::array<std::string_view, 11> kImageGroups = {
    "premium_pipeline_asset_image_model_dropdown",
    "premium_pipeline_free_image_model_dropdown",
    "premium_pipeline_cover_image_model_dropdown",
    "t2i_cover_image_model_dropdown",
    "ref_cover_image_model_dropdown",
    "ref_new_cover_image_model_dropdown",
    "i2i_character_dropdown",
    "t2i_character_dropdown",
    "ref_character_image_model_dropdown",
    "ref_scene_props_image_model_dropdown",
    "ref_storyboard_image_model_dropdown",
};
constexpr std::string_view kVideoClipGroup = "premium_pipeline_video_clip_model_dropdown";
constexpr std::string_view kFreeVideoGroup = "premium_pipeline_free_video_model_dropdown";
constexpr std::string_view kSupplementVideoGroup = "premium_pipeline_supplement_video_model_dropdown";
constexpr std::string_view kLipSyncGroup = "ref_lip_sync_model_dropdown";
constexpr std::string_view kRefVideoClipGroup = "ref_video_clip_model_dropdown";

// The two character lists and the free video list answer as an object holding the list under
// their own code; the other lists answer the list itself.
bool object_reply(std::string_view group) {
  return group == "i2i_character_dropdown" || group == "t2i_character_dropdown" || group == kFreeVideoGroup;
}

// An item of `group` with its `code` and `group`; the caller adds the fields that differ.
Json item(std::string_view group, const char* code, Json fields) {
  Json out{{"code", code}, {"group", group}};
  for (auto& [key, value] : fields.items()) out[key] = std::move(value);
  return out;
}

// The English lists leave out the items without a task code: the client's merge appends the
// Chinese ones, so both languages show a reader the same dropped item.
Json image_items(std::string_view group, bool en) {
  Json items = Json::array();
  items.push_back(item(group, "nano_image",
                       {{"name", en ? "NanoBanana Image" : "NanoBanana 图像"},
                        {"subtitle", en ? "Fast pictures" : "快速出图"},
                        {"description", en ? "Characters, scenes and props" : "适合角色、场景和道具"},
                        // The JSON text of an object, as the service stores it.
                        {"value", R"({"service":"nano_image","taskCode":"nanobanana_image"})"}}));
  // No name and no subtitle of its own: the title names it, the value's subtitle describes it.
  items.push_back(item(group, "seedream",
                       {{"title", en ? "Seedream Image" : "Seedream 图像"},
                        {"subtitle", nullptr},
                        {"value", Json{{"service", "seedream"},
                                       {"taskCode", "rh_image_generate"},
                                       {"subtitle", en ? "Rich detail" : "细节丰富"}}}}));
  // Nothing names it: readers show "未命名模型".
  items.push_back(item(group, "zimage",
                       {{"note", en ? "General model" : "通用模型"},
                        {"value", Json{{"service", "zimage"}, {"task_code", "character_image_comfy_zimage"}}}}));
  if (!en) {
    items.push_back(
        item(group, "no_task_code", {{"title", "缺少任务码的模型"}, {"value", Json{{"service", "nano_image"}}}}));
  }
  return items;
}

Json video_clip_items(bool en) {
  const std::string_view group = kVideoClipGroup;
  Json items = Json::array();
  items.push_back(item(group, "seedance_25",
                       {{"title", "Seedance 2.5"},
                        {"subtitle", en ? "Up to 30 s" : "最长 30 秒"},
                        {"value", R"({"service":"bailian_video","taskCode":"r2v_seedance_25_volcengine_cn",)"
                                  R"("mode":"reference_image","assetEnabled":"yes","assetGroupEnabled":1,)"
                                  R"("assetGroupTaskCode":"volc_asset_group","assetTaskCode":"volc_asset"})"}}));
  items.push_back(item(group, "wan_30",
                       {{"title", en ? "Wan 3.0" : "万相 3.0"},
                        {"value", Json{{"service", "bailian_video"}, {"taskCode", "r2v_bailian_wan_30_cn"}}},
                        {"extra", Json{{"profileId", "wan3-30s-1055"}}},
                        {"asset_enabled", "false"}}));
  // Offered from program version 3.1.6 (the client's minimum-version table).
  items.push_back(item(
      group, "r2v_minimax_h3_cheap",
      {{"title", en ? "MiniMax H3 Economy" : "MiniMax H3 经济版"},
       {"value",
        Json{{"service", "bailian_video"}, {"taskCode", "r2v_minimax_h3_cheap_2k_cn"}, {"asset_group_enabled", 0}}}}));
  items.push_back(item(group, "happy_horse",
                       {{"title", en ? "Happy Horse" : "快乐马"},
                        {"value", Json{{"service", "bailian_video"}, {"taskCode", "r2v_happy_horse_10_cn"}}}}));
  items.push_back(item(group, "kling_omni",
                       {{"title", en ? "Kling Omni" : "可灵 Omni"},
                        {"value", Json{{"service", "kling_omni_video"}, {"taskCode", "r2v_kling_30_omni_cn"}}}}));
  // The studio's own reference-video service: the standard profile named in `value` (snake case).
  items.push_back(item(group, "sd_reference",
                       {{"title", en ? "Current video service" : "当前生视频服务"},
                        {"subtitle", en ? "Up to 15 s" : "最长 15 秒"},
                        {"value", Json{{"service", "seedance"},
                                       {"taskCode", "sd_reference"},
                                       {"mode", "reference_image"},
                                       {"profile_id", "standard-15s"}}}}));
  if (!en) {
    items.push_back(
        item(group, "no_task_code", {{"title", "缺少任务码"}, {"value", Json{{"service", "bailian_video"}}}}));
  }
  return items;
}

Json free_video_items(bool en) {
  const std::string_view group = kFreeVideoGroup;
  Json items = Json::array();
  // An unlisted task code: the name makes it a Seedance 2.5 model.
  items.push_back(item(
      group, "seedance_25_free",
      {{"name", "Seedance 2.5 Pro"},
       {"subtitle", en ? "Up to 30 s" : "最长 30 秒"},
       {"value",
        Json{{"taskCode", "r2v_seedance_custom_cn"}, {"requestType", "bailian_video"}, {"assetEnabled", "yes"}}}}));
  // A plain request model with whitelisting off: references go as they are, nothing is registered.
  items.push_back(item(group, "wan_30_free",
                       {{"title", en ? "Wan 3.0" : "万相 3.0"},
                        {"value", R"({"service":"bailian_video","taskCode":"r2v_bailian_wan_30_cn",)"
                                  R"("asset_enabled":"false","asset_group_enabled":0})"}}));
  // Known as Happy Horse by its task code: images only, no first and last frames.
  items.push_back(item(group, "happy_horse_free",
                       {{"name", en ? "Happy Horse" : "快乐马"},
                        {"value", Json{{"taskCode", "r2v_happy_horse_10_cn"}, {"requestType", "bailian_video"}}},
                        {"assetEnabled", 1}}));
  // Service and task code on the item itself; the service, not the item's `type`, makes it the
  // upload-and-submit model.
  items.push_back(item(group, "kling_omni_free",
                       {{"name", en ? "Kling Omni" : "可灵 Omni"},
                        {"service", "kling_omni_video"},
                        {"task_code", "t2v_kling_omni_video"},
                        {"type", "bailian_video"}}));
  if (!en) {
    items.push_back(
        item(group, "no_task_code", {{"name", "缺少任务码"}, {"value", Json{{"service", "bailian_video"}}}}));
  }
  return items;
}

// The clip-revision models: Kling omni first (the preselected one, uploads and its own task), then
// a reference-video model with whitelisting off.
Json supplement_video_items(bool en) {
  const std::string_view group = kSupplementVideoGroup;
  Json items = Json::array();
  items.push_back(item(group, "kling_omni_supplement",
                       {{"title", en ? "Kling Omni" : "可灵 Omni"},
                        {"value", Json{{"service", "kling_omni_video"}, {"taskCode", "r2v_kling_30_omni_cn"}}}}));
  items.push_back(item(
      group, "wan_30_supplement",
      {{"title", en ? "Wan 3.0" : "万相 3.0"},
       {"value", Json{{"service", "bailian_video"}, {"taskCode", "r2v_bailian_wan_30_cn"}, {"assetEnabled", false}}}}));
  if (!en) {
    items.push_back(
        item(group, "no_task_code", {{"title", "缺少任务码"}, {"value", Json{{"service", "bailian_video"}}}}));
  }
  return items;
}

// The lip-sync services: the face detection is sent with the chosen one's service and task code.
// The names come from `title`, the value's `title` or the code; an entry without a task code
// is incomplete.
Json lip_sync_items(bool en) {
  const std::string_view group = kLipSyncGroup;
  Json items = Json::array();
  items.push_back(item(group, "s2v_standard",
                       {{"title", en ? "Lip sync" : "对口型 标准版"},
                        {"value", Json{{"service", "s2v_face"}, {"taskCode", "s2v_face_rec_and_match"}}}}));
  items.push_back(item(group, "s2v_value_title",
                       {{"value", R"({"service":"s2v_face_hd","task_code":"s2v_face_rec_and_match_hd",)"
                                  R"("title":")" +
                                      std::string(en ? "Lip sync HD" : "对口型 高清版") + R"("})"}}));
  items.push_back(item(group, "s2v_no_task_code",
                       {{"title", en ? "Incomplete" : "缺少任务码"}, {"value", Json{{"service", "s2v_face"}}}}));
  return items;
}

// The image-to-video services of the clip section: one item whose value lists them under
// `video_gen_services` with the default named by `default_service`. The "wanvideo" service
// takes 720P only; the generic one states no sizes, so it serves every resolution.
Json ref_video_clip_items(bool en) {
  Json services = Json::array();
  services.push_back(Json{{"title", "wanvideo 720P"},
                          {"subtitle", en ? "720P only" : "仅支持 720P"},
                          {"value", Json{{"service", "wanvideo_i2v"},
                                         {"taskCode", "wan_video_i2v_720p"},
                                         {"supportedSizes", Json::array({"720P"})}}}});
  services.push_back(Json{{"name", en ? "Generic image to video" : "通用图生视频"},
                          {"service", "comfy_i2v"},
                          {"task_code", "comfyui_image_to_video"}});
  return Json::array(
      {item(kRefVideoClipGroup, "ref_video_services",
            {{"title", en ? "Video services" : "视频生成服务"},
             {"value", Json{{"video_gen_services", std::move(services)}, {"default_service", "wanvideo_i2v"}}}})});
}

}  // namespace

std::optional<Json> config_items(std::string_view group, bool english) {
  Json items;
  if (group == kVideoClipGroup) {
    items = video_clip_items(english);
  } else if (group == kFreeVideoGroup) {
    items = free_video_items(english);
  } else if (group == kSupplementVideoGroup) {
    items = supplement_video_items(english);
  } else if (group == kLipSyncGroup) {
    items = lip_sync_items(english);
  } else if (group == kRefVideoClipGroup) {
    items = ref_video_clip_items(english);
  } else {
    bool image = false;
    for (const auto name : kImageGroups) image = image || name == group;
    if (!image) return std::nullopt;
    items = image_items(group, english);
  }
  if (object_reply(group)) return Json{{std::string(group), std::move(items)}};
  return items;
}

}  // namespace quorvel::testing::model_groups
