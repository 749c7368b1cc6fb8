/*
 * Encodes a text as a grid of QR modules and draws that grid as one SVG path. The grid is square
 * and indexed by row, then column, which both steps depend on. Encoding is the only step that
 * reports an error.
 */
#include "cloud/qr_svg.hpp"

#include <qrencode.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace quorvel::cloud {
namespace {

CoreError qr_error(const std::string& detail) {
  return localized_error_owned("payment.qrcode", fmt::format("生成二维码失败: {}", detail),
                               fmt::format("Failed to generate QR code: {}", detail));
}

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

Result<std::vector<std::vector<bool>>> encode_qr_modules(std::string_view text) {
  const std::string bytes(text);
  // Cleared so that an older error code is not taken for the encoder's; if it is still 0 after a
  // failure, EINVAL stands in.
  errno = 0;
  QRcode* raw = nullptr;
  if (bytes.find('\0') == std::string::npos) {
    raw = QRcode_encodeString(bytes.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  } else {
    // The segmenting encoder stops at a NUL byte; the byte-mode one takes the whole text.
    raw = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                            QR_ECLEVEL_M);
  }
  // Ownership is taken before the check, so the symbol is freed on every path out, including an
  // exception while the grid is built.
  std::unique_ptr<QRcode, QrFree> code(raw);
  if (!code) {
    const int err = errno == 0 ? EINVAL : errno;
    return std::unexpected(qr_error(std::error_code(err, std::generic_category()).message()));
  }
  const auto n = static_cast<std::size_t>(code->width);
  std::vector<std::vector<bool>> modules(n, std::vector<bool>(n, false));
  for (std::size_t y = 0; y < n; ++y) {
    // The library stores one byte per module, row by row; the lowest bit is the colour and the
    // other bits describe the module's role.
    for (std::size_t x = 0; x < n; ++x) modules[y][x] = (code->data[y * n + x] & 1U) != 0;
  }
  return modules;
}

std::string qr_modules_to_svg(const std::vector<std::vector<bool>>& modules) {
  constexpr std::size_t kQuiet = 4;
  constexpr std::size_t kMinPixels = 256;
  const std::size_t n = modules.size();
  const std::size_t span = n + 2 * kQuiet;
  // Rounds up so that the image is at least 256 pixels wide with whole-pixel modules: n = 21 gives
  // span 29, scale 9 and size 261.
  std::size_t scale = (kMinPixels + span - 1) / span;
  if (scale == 0) scale = 1;
  const std::size_t size = span * scale;

  std::string path;
  for (std::size_t y = 0; y < n; ++y) {
    std::size_t x = 0;
    while (x < n) {
      if (!modules[y][x]) {
        ++x;
        continue;
      }
      // At scale 9, seven dark modules at the start of row 0 become "M36 36h63v9h-63z": the offset
      // is 4 * 9 and the width 7 * 9.
      std::size_t run = x;
      while (run < n && modules[y][run]) ++run;
      // One rectangle per horizontal run of dark modules keeps the path short.
      fmt::format_to(std::back_inserter(path), "M{} {}h{}v{}h-{}z", (x + kQuiet) * scale, (y + kQuiet) * scale,
                     (run - x) * scale, scale, (run - x) * scale);
      // Continues at the first light module after the run, or ends the row.
      x = run;
    }
  }
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"{0}\" height=\"{0}\" "
      "viewBox=\"0 0 {0} {0}\" shape-rendering=\"crispEdges\">"
      "<rect x=\"0\" y=\"0\" width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>"
      "<path fill=\"#111827\" d=\"{1}\"/></svg>\n",
      size, path);
}

Result<std::string> render_qr_svg(std::string_view text) {
  auto modules = encode_qr_modules(text);
  if (!modules) return std::unexpected(std::move(modules).error());
  return qr_modules_to_svg(*modules);
}

}  // namespace quorvel::cloud
