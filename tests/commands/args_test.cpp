// Argument decoding, kind by kind: present, absent, null and a wrong type, with the exact texts.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/records.hpp"
#include "commands/registry.hpp"

namespace quorvel::commands {
namespace {

// The least a parameter needs in order to decode. runtime() throws, so a parameter that reaches
// for the runtime fails the test loudly. state starts out null, which stands for an application
// state that is not managed yet.
class NoEnvironment final : public CallEnvironment {
 public:
  Runtime& runtime() override { throw std::logic_error("no runtime in argument tests"); }
  std::shared_ptr<AppState> app_state() override { return state; }
  std::shared_ptr<AppState> state;
};

// The lookup result is not checked, so the name has to be one from the command table.
const CommandInfo& info() { return *find_command("media_split_subtitle_text"); }

// Runs one parameter against a JSON body, without a dispatcher. The body must be valid JSON, or
// parse throws before any decoding. The fallback environment is used when the test passes none,
// and it lives only for this call.
template <class P>
auto decode(const P& param, std::string_view body_text, NoEnvironment* env_in = nullptr) {
  NoEnvironment fallback;
  NoEnvironment& env = env_in ? *env_in : fallback;
  Invoke invoke;
  invoke.command = "media_split_subtitle_text";
  invoke.body = Json::parse(body_text);
  CallContext call{info(), invoke, env};
  return param.decode(call);
}

// A marker stands in for success, so an argument that decodes when it should not shows up as a
// plain text difference.
std::string error_of(const auto& result) { return result.has_value() ? std::string("<decoded>") : result.error(); }

constexpr std::string_view kCmd = "media_split_subtitle_text";

// The outer wrapping shared by the argument failures; only the reason differs from kind to kind.
std::string invalid(std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, kCmd, reason);
}
// An absent key is wrapped like any other failure, so the key appears twice: missing("k") gives
// "invalid args `k` for command `media_split_subtitle_text`: command media_split_subtitle_text
// missing required key k".
std::string missing(std::string_view key) {
  return invalid(key, fmt::format("command {} missing required key {}", kCmd, key));
}

TEST(ArgumentDecoding, RequiredKinds) {
  struct Case {
    std::string_view body;
    std::string expected_error;  // empty: decodes
  };
  // text
  for (const auto& c :
       std::vector<Case>{{R"({"k":"x"})", ""},
                         {R"({})", missing("k")},
                         {R"({"k":null})", invalid("k", "invalid type: null, expected a string")},
                         {R"({"k":5})", invalid("k", "invalid type: integer `5`, expected a string")}}) {
    SCOPED_TRACE(c.body);
    // Absent and null are told apart: the first is a missing key, the second a value of the wrong
    // type.
    auto r = decode(Key<std::string>{"k"}, c.body);
    EXPECT_EQ(c.expected_error.empty() ? "<decoded>" : c.expected_error, error_of(r));
  }
  EXPECT_EQ(*decode(Key<std::string>{"k"}, R"({"k":"x"})"), "x");

  // unsigned 32-bit
  for (const auto& c :
       std::vector<Case>{{R"({"k":4294967295})", ""},
                         {R"({"k":0})", ""},
                         {R"({})", missing("k")},
                         {R"({"k":null})", invalid("k", "invalid type: null, expected u32")},
                         {R"({"k":"7"})", invalid("k", "invalid type: string \"7\", expected u32")},
                         {R"({"k":-1})", invalid("k", "invalid value: integer `-1`, expected u32")},
                         {R"({"k":4294967296})", invalid("k", "invalid value: integer `4294967296`, expected u32")},
                         {R"({"k":1.5})", invalid("k", "invalid type: floating point `1.5`, expected u32")}}) {
    // 4294967295 is the largest unsigned 32-bit value and decodes; one more is refused. A whole
    // number out of range is an "invalid value", while a text, a null or a fraction is an "invalid
    // type".
    SCOPED_TRACE(c.body);
    EXPECT_EQ(c.expected_error.empty() ? "<decoded>" : c.expected_error,
              error_of(decode(Key<std::uint32_t>{"k"}, c.body)));
  }

  // unsigned 64-bit and count
  EXPECT_EQ(*decode(Key<std::uint64_t>{"k"}, R"({"k":18446744073709551615})"), 18446744073709551615ull);
  // Negative numbers are refused, not wrapped around to a huge unsigned value.
  EXPECT_EQ(error_of(decode(Key<std::uint64_t>{"k"}, R"({"k":-1})")),
            invalid("k", "invalid value: integer `-1`, expected u64"));
  // Count fails the same way but names its type usize; its number sits in the value member.
  EXPECT_EQ(error_of(decode(Key<Count>{"k"}, R"({"k":-1})")),
            invalid("k", "invalid value: integer `-1`, expected usize"));
  EXPECT_EQ(error_of(decode(Key<Count>{"k"}, R"({"k":true})")),
            invalid("k", "invalid type: boolean `true`, expected usize"));
  EXPECT_EQ(decode(Key<Count>{"k"}, R"({"k":12})")->value, 12u);

  // number: any JSON number
  EXPECT_EQ(*decode(Key<double>{"k"}, R"({"k":3})"), 3.0);
  // Whole, negative and fractional numbers all decode as double; a number written as text does
  // not.
  EXPECT_EQ(*decode(Key<double>{"k"}, R"({"k":-2.5})"), -2.5);
  EXPECT_EQ(error_of(decode(Key<double>{"k"}, R"({"k":"1"})")),
            invalid("k", "invalid type: string \"1\", expected f64"));
  EXPECT_EQ(error_of(decode(Key<double>{"k"}, R"({"k":null})")), invalid("k", "invalid type: null, expected f64"));
  EXPECT_EQ(error_of(decode(Key<double>{"k"}, R"({})")), missing("k"));

  // flag
  EXPECT_EQ(*decode(Key<bool>{"k"}, R"({"k":false})"), false);
  // Numbers are not taken as flags, not even 1.
  EXPECT_EQ(error_of(decode(Key<bool>{"k"}, R"({"k":1})")),
            invalid("k", "invalid type: integer `1`, expected a boolean"));
  EXPECT_EQ(error_of(decode(Key<bool>{"k"}, R"({})")), missing("k"));

  // list of texts
  EXPECT_EQ(*decode(Key<std::vector<std::string>>{"k"}, R"({"k":["a","b"]})"), (std::vector<std::string>{"a", "b"}));
  // A single text is not turned into a list of one.
  EXPECT_EQ(error_of(decode(Key<std::vector<std::string>>{"k"}, R"({"k":"a"})")),
            invalid("k", "invalid type: string \"a\", expected a sequence"));
  // One wrong item fails the whole list. The reason describes the item, without its position.
  EXPECT_EQ(error_of(decode(Key<std::vector<std::string>>{"k"}, R"({"k":["a",2]})")),
            invalid("k", "invalid type: integer `2`, expected a string"));
  EXPECT_EQ(error_of(decode(Key<std::vector<std::string>>{"k"}, R"({"k":null})")),
            invalid("k", "invalid type: null, expected a sequence"));

  // JSON value: anything, null included; only absence fails
  EXPECT_TRUE(decode(Key<Json>{"k"}, R"({"k":null})")->is_null());
  EXPECT_EQ(*decode(Key<Json>{"k"}, R"({"k":{"a":[1]}})"), Json::parse(R"({"a":[1]})"));
  EXPECT_EQ(error_of(decode(Key<Json>{"k"}, R"({})")), missing("k"));

  // record: read by its module's reader, whose message is wrapped
  EXPECT_EQ(decode(Key<settings::AppSettings>{"k"}, R"({"k":{"silentStartup":true}})")->silentStartup, true);
  // For null and for a list the reason names the record type instead of a JSON kind.
  EXPECT_EQ(error_of(decode(Key<settings::AppSettings>{"k"}, R"({"k":null})")),
            invalid("k", "invalid type: null, expected struct AppSettings"));
  EXPECT_EQ(error_of(decode(Key<settings::AppSettings>{"k"}, R"({"k":[1]})")),
            invalid("k", "invalid type: sequence, expected struct AppSettings"));
  // Absence has the common wording, whatever the record type.
  EXPECT_EQ(error_of(decode(Key<settings::AppSettings>{"k"}, R"({})")), missing("k"));
}

TEST(ArgumentDecoding, OptionalKindsTakeAbsentAndNullAsNothing) {
  // The star opens the decode result, which leaves an optional: decoding succeeded and found
  // nothing.
  EXPECT_EQ(*decode(Opt<std::string>{"k"}, R"({})"), std::nullopt);
  EXPECT_EQ(*decode(Opt<std::string>{"k"}, R"({"k":null})"), std::nullopt);
  // An empty text is a value, not an absence; so is the 0 further down.
  EXPECT_EQ(*decode(Opt<std::string>{"k"}, R"({"k":""})"), std::optional<std::string>(""));
  // Optional covers absent and null only. A value of the wrong type fails exactly as it does for a
  // required key.
  EXPECT_EQ(error_of(decode(Opt<std::string>{"k"}, R"({"k":false})")),
            invalid("k", "invalid type: boolean `false`, expected a string"));
  EXPECT_EQ(*decode(Opt<std::uint32_t>{"k"}, R"({"k":0})"), std::optional<std::uint32_t>(0));
  EXPECT_EQ(error_of(decode(Opt<std::uint32_t>{"k"}, R"({"k":-3})")),
            invalid("k", "invalid value: integer `-3`, expected u32"));
  // Key<Json> hands a null through as a value, but Opt<Json> turns it into nothing.
  EXPECT_EQ(*decode(Opt<Json>{"k"}, R"({"k":null})"), std::nullopt);
  EXPECT_EQ(*decode(Opt<std::vector<std::string>>{"k"}, R"({})"), std::nullopt);
  // A payload that is not an object holds no keys.
  EXPECT_EQ(*decode(Opt<double>{"k"}, R"([1,2])"), std::nullopt);
  // For a required key, the same kind of payload means that the key is missing.
  EXPECT_EQ(error_of(decode(Key<double>{"k"}, R"("text")")), missing("k"));
}

TEST(ArgumentDecoding, BytesPayloadAndInjectedParameters) {
  NoEnvironment env;
  // Built by hand, because decode() above can only make JSON payloads.
  Invoke invoke;
  invoke.command = "media_split_subtitle_text";
  invoke.body = RawBytes{{1, 2, 3}};
  CallContext call{info(), invoke, env};
  const std::string bytes_text = invalid(
      "text", "command media_split_subtitle_text expected a value for key text but the IPC call used a bytes payload");
  EXPECT_EQ(Key<std::string>{"text"}.decode(call).error(), bytes_text);
  // An optional argument fails as well: a bytes payload is not taken as an absent key.
  EXPECT_EQ(Opt<std::string>{"text"}.decode(call).error(), bytes_text);

  // AppState: refused until managed, with the shell's text (not wrapped in invalid-args).
  EXPECT_EQ(StateParam{}.decode(call).error(),
            "state not managed for field `state` on command `media_split_subtitle_text`. You must call `.manage()` "
            "before using this command");
  env.state = std::make_shared<AppState>();
  // The same call context now succeeds, so the state is read at decoding time, and it is the very
  // object that was set.
  EXPECT_EQ(*StateParam{}.decode(call), env.state);
}

}  // namespace
}  // namespace quorvel::commands
