/*
 * Composes two to four still images into one PNG by writing an ffmpeg filter graph as text and
 * running it once. The graph scales and pads each input into a cell of fixed size, then lays the
 * cells one after another on a plain canvas, with bracketed labels joining the steps. The merge
 * functions check the paths, and for the sheet the image count, before run_merge starts ffmpeg.
 * Inputs must be passed in the order the graph numbers them, since [0:v] means the first -i.
 */
#include "media/image_merge.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "media/job_support.hpp"
#include "media/paths.hpp"
#include "media/process_runner.hpp"

namespace quorvel::media {
namespace {

constexpr int kCanvasWidth = 3840;
constexpr int kCanvasHeight = 2160;
constexpr std::string_view kBackground = "0x181818";
// The sizes and offsets depend on each other, so change them together. Across: 16 + 1888 = 1904, a
// gap of 32 to 1936, and 1936 + 1888 = 3824, which leaves 16 at the right. Down the grid: 16 +
// 1048 = 1064, a gap of 32 to 1096, and 1096 + 1048 = 2144, which leaves 16 below. The pair cell,
// 1888 x 1062, is exactly 16:9.
constexpr int kCellWidth = 1888;
constexpr int kPairCellHeight = 1062;
constexpr int kGridCellHeight = 1048;
constexpr int kMargin = 16;
constexpr int kSecondColumnX = 1936;
constexpr int kSecondRowY = 1096;

constexpr std::string_view kBadExtension = "合并图片的输出文件必须使用 .png 扩展名";
constexpr std::string_view kOverwritesInput = "合并图片的输出路径不能覆盖输入图片";

// The whole image stays visible, and a small one is enlarged. In a cell 1062 high, a 1000 x 1000
// image becomes 1062 x 1062 with bars of (1888 - 1062) / 2 = 413 on each side.
std::string fit_cell(std::size_t input, int height, std::string_view label) {
  return fmt::format(
      "[{}:v]scale={w}:{h}:force_original_aspect_ratio=decrease,pad={w}:{h}:(ow-iw)/2:(oh-ih)/2:color={c},setsar=1[{}]",
      input, label, fmt::arg("w", kCellWidth), fmt::arg("h", height), fmt::arg("c", kBackground));
}

// The color source has no end of its own; "-frames:v 1" in run_merge is what stops the graph after
// one picture.
std::string canvas() { return fmt::format("color=c={}:s={}x{}[canvas]", kBackground, kCanvasWidth, kCanvasHeight); }

std::expected<std::string, std::string> run_merge(const std::vector<std::string>& inputs, const std::string& graph,
                                                  const std::string& output) {
  if (auto ok = ensure_output_parent_dir(output); !ok) return std::unexpected(ok.error());
  std::vector<std::string> args;
  for (const auto& input : inputs) {
    args.push_back("-i");
    args.push_back(ffmpeg_file_arg(input));
  }
  // "-update 1" writes exactly the named file, even when its name holds a "%d" pattern.
  for (std::string_view arg : {"-filter_complex", graph.c_str(), "-map", "[out]", "-frames:v", "1", "-an", "-c:v",
                               "png", "-compression_level", "6", "-update", "1", "-y"}) {
    args.emplace_back(arg);
  }
  args.push_back(ffmpeg_file_arg(output));
  // ffmpeg writes directly to the final name, so a failed run may leave part of an image there.
  if (auto ran = run_ffmpeg(args); !ran) {
    remove_file_if_exists(output);
    return std::unexpected(std::move(ran).error());
  }
  log::info("quorvel_lib::media", "{} images merged: {}", inputs.size(), output);
  return output;
}

}  // namespace

std::string side_by_side_filter() {
  return fmt::format(
      "{};{};{};[canvas][left]overlay=x={}:y=(H-h)/2[first];[first][right]overlay=x={}:y=(H-h)/2,format=rgb24[out]",
      fit_cell(0, kPairCellHeight, "left"), fit_cell(1, kPairCellHeight, "right"), canvas(), kMargin, kSecondColumnX);
}

std::string contact_sheet_filter(std::size_t count) {
  std::string graph;
  for (std::size_t i = 0; i < count; ++i) {
    graph += fit_cell(i, kGridCellHeight, fmt::format("cell{}", i)) + ";";
  }
  graph += canvas();
  // Each step draws on the result of the one before. For three images: canvas and cell0 give
  // placed0, placed0 and cell1 give placed1, placed1 and cell2 give out, and the lower right
  // quarter stays background. Only four places exist: a fifth image would cover the third, and a
  // count of 0 would leave [out] undefined.
  for (std::size_t i = 0; i < count; ++i) {
    const bool last = i + 1 == count;
    const std::string previous = i == 0 ? std::string("canvas") : fmt::format("placed{}", i - 1);
    graph += fmt::format(";[{}][cell{}]overlay=x={}:y={}{}[{}]", previous, i, i % 2 == 0 ? kMargin : kSecondColumnX,
                         i < 2 ? kMargin : kSecondRowY, last ? ",format=rgb24" : "",
                         last ? std::string("out") : fmt::format("placed{}", i));
  }
  return graph;
}

std::expected<std::string, std::string> merge_images_side_by_side(const std::string& left, const std::string& right,
                                                                  const std::string& output) {
  if (auto ok = require_existing_file(left, "左侧输入图片"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_existing_file(right, "右侧输入图片"); !ok) return std::unexpected(ok.error());
  if (auto ok = require_output_path(output); !ok) return std::unexpected(ok.error());
  if (!has_extension_ignoring_case(output, "png")) return std::unexpected(std::string(kBadExtension));
  if (is_same_path_or_file(output, left) || is_same_path_or_file(output, right)) {
    return std::unexpected(std::string(kOverwritesInput));
  }
  return run_merge({left, right}, side_by_side_filter(), output);
}

std::expected<std::string, std::string> merge_images_contact_sheet(const std::vector<std::string>& images,
                                                                   const std::string& output) {
  // Two images take the pair layout, with taller cells centred vertically, so the range check
  // below lets only 3 and 4 through.
  if (images.size() == 2) return merge_images_side_by_side(images[0], images[1], output);
  if (images.size() < 2 || images.size() > 4) return std::unexpected(std::string("道具参考板仅支持 2 到 4 张图片"));
  for (const auto& image : images) {
    if (auto ok = require_existing_file(image, "输入图片"); !ok) return std::unexpected(ok.error());
    if (is_same_path_or_file(output, image)) return std::unexpected(std::string(kOverwritesInput));
  }
  if (auto ok = require_output_path(output); !ok) return std::unexpected(ok.error());
  if (!has_extension_ignoring_case(output, "png")) return std::unexpected(std::string(kBadExtension));
  return run_merge(images, contact_sheet_filter(images.size()), output);
}

}  // namespace quorvel::media
