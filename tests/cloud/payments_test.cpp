// WeChat Pay orders: identifiers, amounts in fen, the order body, and QR codes of the links.
#include "cloud/payments.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "cloud/account_commands.hpp"
#include "cloud/qr_svg.hpp"
#include "cloud_fixture.hpp"

namespace quorvel::cloud {
namespace {

using quorvel::testing::envelope_text;

// A missing, null or blank value is not an error: the result then holds an empty optional, and the
// caller decides whether the id is required, as the WeChat order below does.
TEST(ParseIdArgument, ReadsNumbersAndDigitTexts) {
  struct Case {
    std::optional<Json> value;
    std::optional<std::uint64_t> id;
    const char* error;
  };
  // Text is trimmed, may carry a plus sign and leading zeros, and must fit 64 bits:
  // 18446744073709551615 passes and one more is refused. 100.0 is refused as a floating-point
  // number although its value is whole. Errors quote the value for numbers and text, but not for a
  // boolean or an array.
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {Json(nullptr), std::nullopt, nullptr},
      {Json(123), 123, nullptr},
      {Json("123"), 123, nullptr},
      {Json(" 123 "), 123, nullptr},
      {Json("+123"), 123, nullptr},
      {Json("007"), 7, nullptr},
      {Json("18446744073709551615"), std::numeric_limits<std::uint64_t>::max(), nullptr},
      {Json("  "), std::nullopt, nullptr},
      {Json("abc"), std::nullopt, "invalid memberId: abc"},
      {Json("0x10"), std::nullopt, "invalid memberId: 0x10"},
      {Json("+"), std::nullopt, "invalid memberId: +"},
      {Json("-1"), std::nullopt, "invalid memberId: -1"},
      {Json("1 2"), std::nullopt, "invalid memberId: 1 2"},
      {Json("18446744073709551616"), std::nullopt, "invalid memberId: 18446744073709551616"},
      {Json(-1), std::nullopt, "invalid memberId: -1"},
      {Json(1.5), std::nullopt, "invalid memberId: 1.5"},
      {Json(100.0), std::nullopt, "invalid memberId: 100.0"},
      {Json(true), std::nullopt, "invalid memberId: expected number or string"},
      {Json::array(), std::nullopt, "invalid memberId: expected number or string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value->dump() : "absent");
    auto result = parse_id_argument(c.value, "memberId");
    if (c.error != nullptr) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, c.id);
    }
  }
}

TEST(YuanToFen, RoundsToTheNearestFenAndRefusesNothingAmounts) {
  struct Case {
    double yuan;
    std::optional<std::uint64_t> fen;  // nullopt: refused
    std::optional<std::string_view> key;
  };
  // Halves go up: 0.005 * 100 is 0.5 and gives 1 fen. 0.004 is positive but rounds to 0, which has
  // its own error key, while zero, negative, infinite and NaN amounts share the other. 1e30 is
  // capped at the largest uint64_t, since converting an out-of-range double would be undefined
  // behaviour.
  const Case cases[] = {
      {19.99, 1999, {}},
      {0.005, 1, {}},
      {10, 1000, {}},
      {1.005, 100, {}},  // 1.005 * 100 lies just below 100.5
      {0.015, 2, {}},
      {1e30, std::numeric_limits<std::uint64_t>::max(), {}},
      {0.004, {}, "payment.amount_too_small"},
      {5e-324, {}, "payment.amount_too_small"},
      {0, {}, "payment.amount_positive"},
      {-5, {}, "payment.amount_positive"},
      {std::numeric_limits<double>::infinity(), {}, "payment.amount_positive"},
      {std::numeric_limits<double>::quiet_NaN(), {}, "payment.amount_positive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yuan);
    auto fen = yuan_to_fen(c.yuan);
    if (c.fen) {
      ASSERT_TRUE(fen.has_value());
      EXPECT_EQ(*fen, *c.fen);
    } else {
      ASSERT_FALSE(fen.has_value());
      EXPECT_EQ(fen.error().key(), c.key);
    }
  }
}

// The same form of the amount appears in the order's default body, as in 充值12.5元, so an exponent
// would be shown to the payer.
TEST(FormatYuan, ShortestTextWithoutExponent) {
  EXPECT_EQ(format_yuan(10), "10");
  EXPECT_EQ(format_yuan(12.5), "12.5");
  EXPECT_EQ(format_yuan(0.1), "0.1");
  EXPECT_EQ(format_yuan(19.99), "19.99");
  EXPECT_EQ(format_yuan(1e21), "1000000000000000000000");
}

// Reads the dark modules back out of the SVG path ("M x y h w v s h -w z" runs).
std::vector<std::vector<bool>> modules_from_svg(const std::string& svg, std::size_t& pixels) {
  std::smatch size;
  EXPECT_TRUE(
      std::regex_search(svg, size, std::regex(R"re(width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)")re")));
  pixels = std::stoul(size[1]);
  EXPECT_EQ(size[1], size[2]);
  std::vector<std::array<std::size_t, 4>> runs;
  const std::regex run(R"(M(\d+) (\d+)h(\d+)v(\d+)h-(\d+)z)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), run); it != std::sregex_iterator(); ++it) {
    runs.push_back({std::stoul((*it)[1]), std::stoul((*it)[2]), std::stoul((*it)[3]), std::stoul((*it)[4])});
  }
  EXPECT_FALSE(runs.empty());
  // A run is one module high, so its height in pixels is the scale of the whole picture.
  const std::size_t scale = runs.front()[3];
  // The picture carries four light modules on each side. For 259 pixels at scale 7 that is 37 - 8
  // = 29 modules.
  const std::size_t n = pixels / scale - 8;
  std::vector<std::vector<bool>> grid(n, std::vector<bool>(n, false));
  for (const auto& [x, y, w, s] : runs) {
    EXPECT_EQ(s, scale);
    // Pixels become module indexes by dividing by the scale and taking off the quiet zone: x = 28
    // at scale 7 is column 0. A run of 21 pixels darkens three modules in its row.
    for (std::size_t i = 0; i < w / scale; ++i) grid[y / scale - 4][x / scale - 4 + i] = true;
  }
  return grid;
}

TEST(RenderQrSvg, DrawsTheSymbolWithQuietZoneAndScale) {
  const std::string link = "weixin://wxpay/bizpayurl?pr=abc123";
  auto svg = render_qr_svg(link);
  ASSERT_TRUE(svg.has_value());
  EXPECT_TRUE(svg->starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  EXPECT_NE(svg->find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(svg->find("shape-rendering=\"crispEdges\""), std::string::npos);
  EXPECT_NE(svg->find("fill=\"#ffffff\""), std::string::npos);
  EXPECT_NE(svg->find("fill=\"#111827\""), std::string::npos);

  std::size_t pixels = 0;
  auto grid = modules_from_svg(*svg, pixels);
  auto expected = encode_qr_modules(link);
  ASSERT_TRUE(expected.has_value());
  // This shows that drawing neither loses nor moves a module of the encoder's grid. It says
  // nothing about the grid itself, which the pattern checks below look at.
  EXPECT_EQ(grid, *expected);
  // 34 bytes at level M need version 3: 29 modules, s = ceil(256 / 37) = 7, 259 pixels.
  ASSERT_EQ(grid.size(), 29u);
  EXPECT_EQ(pixels, 259u);
  // The three finder patterns: a dark 7x7 ring around a dark 3x3 centre, with a light gap.
  const auto n = grid.size();
  // Each pair is the column and row of a finder's top left corner. The bottom right corner has
  // none, which fixes the symbol's orientation.
  for (auto [ox, oy] : {std::pair<std::size_t, std::size_t>{0, 0}, {n - 7, 0}, {0, n - 7}}) {
    for (std::size_t y = 0; y < 7; ++y) {
      for (std::size_t x = 0; x < 7; ++x) {
        const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
        const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
        EXPECT_EQ(grid[oy + y][ox + x], ring || centre) << ox << "," << oy << " " << x << "," << y;
      }
    }
  }
  // Timing pattern on row 6 between the finders alternates dark and light.
  for (std::size_t x = 8; x < n - 8; ++x) EXPECT_EQ(grid[6][x], x % 2 == 0) << x;
}

TEST(RenderQrSvg, SmallSymbolsKeepTheMinimumSize) {
  auto modules = encode_qr_modules("A");
  ASSERT_TRUE(modules.has_value());
  // 21 modules is the smallest standard QR symbol. The quiet zone makes it 29, and rounding the
  // scale up gives 261 pixels, where a scale of 8 would give 232 and fall below 256.
  ASSERT_EQ(modules->size(), 21u);
  std::size_t pixels = 0;
  modules_from_svg(qr_modules_to_svg(*modules), pixels);
  EXPECT_EQ(pixels, 29u * 9u);  // ceil(256 / 29) = 9
}

TEST(RenderQrSvg, TooLongTextFails) {
  override_ui_language_for_testing(true);
  // Lower-case letters need byte mode, where the largest QR symbol holds 2953 bytes, so 5000
  // cannot be encoded.
  auto svg = render_qr_svg(std::string(5000, 'x'));
  ASSERT_FALSE(svg.has_value());
  EXPECT_EQ(svg.error().key(), "payment.qrcode");
  EXPECT_TRUE(svg.error().user_message().starts_with("Failed to generate QR code: ")) << svg.error().user_message();
  // Drops the override so that it does not carry over into later tests.
  override_ui_language_for_testing(std::nullopt);
}

class WechatOrderTest : public quorvel::testing::CloudTest {
 protected:
  // Each order test starts with a stored session, and with English messages because the refusal
  // texts are compared in English.
  void SetUp() override {
    override_ui_language_for_testing(true);
    store(quorvel::testing::cn_session(quorvel::testing::future_jwt()));
  }
};

TEST_F(WechatOrderTest, SendsTheOrderBodyAndDrawsTheLink) {
  server_.script_json("POST", "/pay/wechat/createQrCode",
                      envelope_text(Json::parse(R"({"orderNo":"W1","qrSvg":"old","codeUrl":"weixin://x"})")));
  WechatOrderArgs args;
  args.member_id = Json(" +123 ");
  args.amount_yuan = 10;
  auto answer = quorvel_pay_create_wechat_qrcode(*cloud_, args);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  auto seen = server_.requests_to("/pay/wechat/createQrCode");
  ASSERT_EQ(seen.size(), 1u);
  // Comparing the dumped text checks the key order too. 10 yuan becomes 1000 fen, and the default
  // subject and body are Chinese even with the interface set to English.
  EXPECT_EQ(seen[0].json_body().dump(), R"({"memberId":123,"amount":1000,"subject":"账户充值","body":"充值10元"})");
  // The reply's qrSvg is replaced in its place.
  ASSERT_TRUE(answer->is_object());
  EXPECT_EQ(answer->begin().key(), "orderNo");
  EXPECT_EQ(std::next(answer->begin()).key(), "qrSvg");
  EXPECT_EQ((*answer)["qrSvg"], Json(render_qr_svg("weixin://x").value()));

  server_.clear_requests();
  server_.script_json("POST", "/pay/wechat/createQrCode", envelope_text(Json::parse(R"({"codeUrl":"  "})")));
  args.member_id = Json(5);
  args.amount_yuan = 12.5;
  // A given subject is sent with its spaces, but a blank body falls back to the default and a
  // blank plan code is left out. A duration of 0 is still sent, so zero is not taken for absent.
  args.subject = " s ";
  args.body = "  ";
  args.order_type = "PLAN";
  args.plan_code = " ";
  args.billing_cycle = "MONTH";
  args.duration_months = 0;
  answer = quorvel_pay_create_wechat_qrcode(*cloud_, args);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // A blank codeUrl leaves nothing to draw, so the reply passes through unchanged and no qrSvg is
  // added.
  EXPECT_EQ(answer->dump(), R"({"codeUrl":"  "})");
  EXPECT_EQ(server_.requests_to("/pay/wechat/createQrCode").at(0).json_body().dump(),
            R"({"memberId":5,"amount":1250,"subject":" s ","body":"充值12.5元","orderType":"PLAN",)"
            R"("billingCycle":"MONTH","durationMonths":0})");
}

TEST_F(WechatOrderTest, RefusesBadMembersAndAmountsBeforeSending) {
  struct Case {
    Json member;
    double yuan;
    const char* text;
  };
  // The member is checked before the amount: 0 with -1 yuan reports the member. A null or blank
  // member fails as an argument, while 0 parses and is then refused, which is why the two texts
  // differ.
  const Case cases[] = {
      {Json(nullptr), 1, "invalid memberId: memberId is required"},
      {Json("  "), 1, "invalid memberId: memberId is required"},
      {Json("abc"), 1, "invalid memberId: abc"},
      {Json(0), -1, "memberId is required"},
      {Json("0"), 1, "memberId is required"},
      {Json(1), 0, "The payment amount must be greater than 0"},
      {Json(1), 0.004, "The payment amount must be at least 0.01 yuan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WechatOrderArgs args;
    args.member_id = c.member;
    args.amount_yuan = c.yuan;
    auto answer = quorvel_pay_create_wechat_qrcode(*cloud_, args);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.text);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WechatOrderTest, SubscriptionOrderGetsTheQrOfItsPaymentUrl) {
  server_.script_json("POST", "/member/subscription/orders",
                      envelope_text(Json::parse(R"({"orderNo":"S1","paymentUrl":"https://pay/x","codeUrl":"c"})")));
  // The request goes out as given: the padded product code and the additional key both arrive at
  // the server.
  auto answer = quorvel_subscription_create_order(
      *cloud_, Json::parse(R"({"productCode":" pro ","idempotencyKey":"k","extra":true})"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(std::prev(answer->end()).key(), "qrSvg");
  // With both links in the reply, paymentUrl is the one drawn.
  EXPECT_EQ((*answer)["qrSvg"], Json(render_qr_svg("https://pay/x").value()));
  EXPECT_EQ(server_.requests_to("/member/subscription/orders").at(0).json_body().dump(),
            R"({"productCode":" pro ","idempotencyKey":"k","extra":true})");

  server_.script_json("POST", "/member/subscription/orders", envelope_text(Json::parse(R"({"codeUrl":"c"})")));
  answer = quorvel_subscription_create_order(*cloud_, Json::parse(R"({"productCode":"p","idempotencyKey":"k"})"));
  ASSERT_TRUE(answer.has_value());
  // For a subscription a codeUrl alone brings no QR code, unlike the WeChat order above.
  EXPECT_EQ(answer->dump(), R"({"codeUrl":"c"})");
}

}  // namespace
}  // namespace quorvel::cloud
