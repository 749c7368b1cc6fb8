// The WebSocket framing of the bridge's page sockets: the handshake's accept value, frames in
// every length form, fragments joined, bytes arriving in any pieces, and the streams it refuses.
#include "shell/websocket.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::shell::websocket {
namespace {

// Payload byte i is XORed with mask byte i modulo 4. The key is fixed so that masked frames can be
// compared byte for byte.
constexpr std::array<std::uint8_t, 4> kMask{0x37, 0xfa, 0x21, 0x3d};

// Builds a frame as a client sends it. With fin false the message stays open, and a later
// Continuation frame has to finish it.
std::string masked(Opcode opcode, std::string_view payload, bool fin = true) {
  return encode_frame(opcode, payload, fin, kMask);
}

// Everything the reader yields from `bytes`, fed in pieces of `piece` bytes.
std::expected<std::vector<Message>, Failure> read_all(MessageReader& reader, std::string_view bytes,
                                                      std::size_t piece) {
  // On a failure the messages gathered so far are dropped and only the failure comes back. Bytes
  // that end in the middle of a frame are no failure here: the result just lacks that message.
  std::vector<Message> out;
  // `piece` must not be zero, or `at` would never advance. The last piece may be shorter, since
  // substr stops at the end.
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.feed(bytes.substr(at, piece));
    // One piece can complete several messages, so the reader is drained before the next feed. An
    // empty optional means it needs more bytes.
    for (;;) {
      auto next = reader.next();
      if (!next) return std::unexpected(next.error());
      if (!*next) break;
      out.push_back(std::move(**next));
    }
  }
  return out;
}

TEST(WebSocketHandshake, AnswersTheKeyAndChecksItsForm) {
  // The example of the protocol's definition.
  EXPECT_EQ(accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(is_valid_key("dGhlIHNhbXBsZSBub25jZQ=="));
  // A key is 16 bytes in base64: 24 characters ending in two padding signs. The bad ones lack
  // padding, hold a character outside the alphabet or run on after the padding.
  for (const std::string_view bad : {"", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZQ=",
                                     "dGhlIHNhbXBsZSBub25j!Q==", "dGhlIHNhbXBsZSBub25jZQ==AAAA"}) {
    EXPECT_FALSE(is_valid_key(bad)) << bad;
  }
}

TEST(WebSocketFrames, EncodesTheProtocolsExamples) {
  // A single-frame unmasked and masked "Hello", and an unmasked ping.
  EXPECT_EQ(encode_frame(Opcode::Text, "Hello"), std::string("\x81\x05Hello"));
  // 0x85 is the mask bit plus length 5. After the four key bytes, 'H' gives 0x48 ^ 0x37 = 0x7f,
  // and the fifth letter uses 0x37 again: 0x6f ^ 0x37 = 0x58.
  EXPECT_EQ(masked(Opcode::Text, "Hello"), std::string("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58"));
  EXPECT_EQ(encode_frame(Opcode::Ping, "Hello"), std::string("\x89\x05Hello"));
  // Lengths of 126 and more take two bytes, of 65536 and more eight.
  EXPECT_EQ(encode_frame(Opcode::Binary, std::string(256, 'x')).substr(0, 4), std::string("\x82\x7e\x01\x00", 4));
  // The explicit count of 10 keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(encode_frame(Opcode::Binary, std::string(65536, 'x')).substr(0, 10),
            std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10));
  // 0x03e9 is 1001, high byte first. The literal is split because 'b' and 'e' are hex digits and
  // would join the \xe9 escape.
  EXPECT_EQ(close_payload(kGoingAway, "bye"), std::string("\x03\xe9"
                                                          "bye"));
  // A control frame carries at most 125 bytes, so the reason is cut to 123 after the two code
  // bytes.
  EXPECT_EQ(close_payload(kNormalClosure, std::string(200, 'r')).size(), 125u);
}

TEST(WebSocketFrames, ReadsMessagesOfEveryLengthFormInAnyPieces) {
  const std::string big(70000, 'b');
  const std::string mid(300, 'm');
  const std::string stream = masked(Opcode::Text, R"({"id":1})") + masked(Opcode::Ping, "p") +
                             masked(Opcode::Text, mid) + masked(Opcode::Binary, big) + masked(Opcode::Text, "") +
                             masked(Opcode::Close, close_payload(kNormalClosure));
  const std::vector<Message> expected{
      {Opcode::Text, R"({"id":1})"}, {Opcode::Ping, "p"}, {Opcode::Text, mid},
      {Opcode::Binary, big},         {Opcode::Text, ""},  {Opcode::Close, close_payload(kNormalClosure)}};
  // Pieces of 1 and 3 split heads, masks and payloads; the first 4096 bytes hold three whole
  // messages at once.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    MessageReader reader(MessageReader::Peer::Client, 1 << 20);
    EXPECT_EQ(read_all(reader, stream, piece), expected) << "pieces of " << piece;
  }
}

TEST(WebSocketFrames, JoinsFragmentsWithControlFramesBetween) {
  const std::string stream = masked(Opcode::Text, "Hel", false) + masked(Opcode::Ping, "") +
                             masked(Opcode::Continuation, "lo, ", false) + masked(Opcode::Continuation, "world");
  MessageReader reader(MessageReader::Peer::Client, 64);
  // The ping comes out first, as it is complete before the text it interrupts. The joined message
  // keeps the opcode of its first fragment.
  EXPECT_EQ(read_all(reader, stream, 2), (std::vector<Message>{{Opcode::Ping, ""}, {Opcode::Text, "Hello, world"}}));
  // The server side: unmasked frames.
  MessageReader from_server(MessageReader::Peer::Server, 64);
  EXPECT_EQ(read_all(from_server, encode_frame(Opcode::Text, "ok"), 1), (std::vector<Message>{{Opcode::Text, "ok"}}));
}

TEST(WebSocketFrames, RefusesWhatIsNoValidStream) {
  struct Case {
    std::string name;
    std::string bytes;
    Failure failure;
  };
  // Each case breaks one rule under a limit of 64 bytes. The two fragments of 40 fit singly, but
  // their sum of 80 does not.
  const std::vector<Case> cases{
      {"an unmasked frame from a client",
       encode_frame(Opcode::Text, "x"),
       {kProtocolError, "unmasked frame from the client"}},
      {"reserved bits", std::string("\xc1\x80") + "\x01\x02\x03\x04", {kProtocolError, "reserved bits set"}},
      {"an unknown opcode", std::string("\x83\x80") + "\x01\x02\x03\x04", {kProtocolError, "unknown opcode"}},
      {"a fragmented ping", masked(Opcode::Ping, "x", false), {kProtocolError, "invalid control frame"}},
      {"a control frame over 125 bytes",
       masked(Opcode::Close, std::string(126, 'c')),
       {kProtocolError, "invalid control frame"}},
      {"a continuation without a message",
       masked(Opcode::Continuation, "x"),
       {kProtocolError, "continuation without a message"}},
      {"a message inside a fragmented one",
       masked(Opcode::Text, "a", false) + masked(Opcode::Text, "b"),
       {kProtocolError, "new message inside a fragmented one"}},
      {"a message over the limit", masked(Opcode::Text, std::string(65, 'x')), {kMessageTooBig, "message too big"}},
      {"fragments over the limit together",
       masked(Opcode::Text, std::string(40, 'x'), false) + masked(Opcode::Continuation, std::string(40, 'y')),
       {kMessageTooBig, "message too big"}},
  };
  for (const auto& c : cases) {
    MessageReader reader(MessageReader::Peer::Client, 64);
    // Comparing with std::unexpected checks the close code and the reason text together.
    EXPECT_EQ(read_all(reader, c.bytes, c.bytes.size()), std::unexpected(c.failure)) << c.name;
    // A failed stream stays failed.
    reader.feed(masked(Opcode::Text, "after"));
    EXPECT_FALSE(reader.next().has_value()) << c.name;
  }
  // The limit is judged from the head: a huge announced length fails before its payload comes.
  MessageReader reader(MessageReader::Peer::Client, 1024);
  // The length field reads 2^32, and the bytes stop before the mask key. Cut to 32 bits, that
  // length would be zero and pass the limit.
  reader.feed(std::string("\x81\xff\x00\x00\x00\x01\x00\x00\x00\x00", 10));
  EXPECT_EQ(
      reader.next(),
      (std::expected<std::optional<Message>, Failure>(std::unexpected(Failure{kMessageTooBig, "message too big"}))));
}

}  // namespace
}  // namespace quorvel::shell::websocket
