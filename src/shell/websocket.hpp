#pragma once
// The WebSocket protocol as the bridge speaks it: the handshake's accept value and the framing.
// A page's socket carries its events and its invokes; the frames are read here from whatever
// bytes arrived, whole messages come out (fragments joined, control frames as they come).
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::shell::websocket {

enum class Opcode : std::uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

// Close codes the bridge sends.
inline constexpr std::uint16_t kNormalClosure = 1000;
inline constexpr std::uint16_t kGoingAway = 1001;
inline constexpr std::uint16_t kProtocolError = 1002;
inline constexpr std::uint16_t kUnsupportedData = 1003;
inline constexpr std::uint16_t kMessageTooBig = 1009;

// A Sec-WebSocket-Key is the Base64 of 16 bytes.
bool is_valid_key(std::string_view key);
// The Sec-WebSocket-Accept answer to a key: Base64 of the SHA-1 of the key and the protocol's GUID.
std::string accept_value(std::string_view key);

// One whole frame. A server sends unmasked frames; a client masks its own with `mask`.
std::string encode_frame(Opcode opcode, std::string_view payload, bool fin = true,
                         std::optional<std::array<std::uint8_t, 4>> mask = std::nullopt);
// A close frame's payload: the code, then the reason (cut to fit a control frame).
std::string close_payload(std::uint16_t code, std::string_view reason = {});

struct Message {
  Opcode opcode = Opcode::Text;  // Text, Binary, Close, Ping or Pong
  std::string payload;
  bool operator==(const Message&) const = default;
};

// Why the peer's bytes are not a valid stream: the close code to answer with and a reason.
struct Failure {
  std::uint16_t code = kProtocolError;
  std::string reason;
  bool operator==(const Failure&) const = default;
};

class MessageReader {
 public:
  enum class Peer { Client, Server };
  // Frames from a client must be masked, from a server must not be. A data message (all its
  // fragments together) larger than max_message_bytes fails with kMessageTooBig as soon as a
  // frame head announces it, before its payload arrives.
  MessageReader(Peer peer, std::size_t max_message_bytes);

  void feed(std::string_view bytes);
  // The next whole message, nullopt until more bytes arrive. After a failure the stream is
  // unusable: every later call fails the same way.
  std::expected<std::optional<Message>, Failure> next();

 private:
  std::expected<std::optional<Message>, Failure> fail(std::uint16_t code, std::string reason);

  Peer peer_;
  std::size_t max_message_bytes_;
  std::string buffer_;                // bytes not yet consumed
  std::size_t start_ = 0;             // where the unread part of buffer_ begins
  std::optional<Opcode> fragmented_;  // the opcode of a data message still missing fragments
  std::string fragments_;
  std::optional<Failure> failed_;
};

}  // namespace quorvel::shell::websocket
