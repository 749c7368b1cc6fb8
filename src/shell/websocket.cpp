/*
 * Computes the handshake's accept token, builds outgoing frames and turns a received byte stream
 * back into whole messages. Bytes go into the reader through feed() in pieces of any size, and
 * next() is then called until it yields an empty optional, meaning more bytes are needed. Control
 * frames come out once complete, even between the fragments of a data message, which are gathered
 * until the final one. The first protocol violation or oversized message ends the reader for good:
 * later bytes are dropped and next() repeats the same failure.
 */
#include "shell/websocket.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

namespace quorvel::shell::websocket {

namespace {

// The fixed text the WebSocket handshake appends to the client's key before hashing.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kMaxControlPayload = 125;

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool is_known(std::uint8_t opcode) {
  switch (static_cast<Opcode>(opcode)) {
    case Opcode::Continuation:
    case Opcode::Text:
    case Opcode::Binary:
    case Opcode::Close:
    case Opcode::Ping:
    case Opcode::Pong:
      return true;
  }
  return false;
}

}  // namespace

bool is_valid_key(std::string_view key) {
  // 16 bytes are 22 characters and two '=' of padding.
  if (key.size() != 24 || !key.ends_with("==")) return false;
  return std::all_of(key.begin(), key.end() - 2, is_base64_char);
}

std::string accept_value(std::string_view key) {
  std::string text(key);
  text += kGuid;
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  EVP_Digest(text.data(), text.size(), digest.data(), nullptr, EVP_sha1(), nullptr);
  // Base64 turns the 20-byte digest into 28 characters; the extra byte holds the terminating NUL
  // that EVP_EncodeBlock writes but leaves out of its returned length.
  std::array<unsigned char, 4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
  const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
}

std::string encode_frame(Opcode opcode, std::string_view payload, bool fin,
                         std::optional<std::array<std::uint8_t, 4>> mask) {
  std::string frame;
  // The largest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>((fin ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
  const std::uint8_t masked = mask ? 0x80 : 0x00;
  const std::uint64_t size = payload.size();
  // The shortest length form that fits is used, high byte first. A 300-byte payload gets the
  // marker 126, then 0x01 and 0x2C.
  if (size < 126) {
    frame.push_back(static_cast<char>(masked | size));
  } else if (size <= 0xFFFF) {
    frame.push_back(static_cast<char>(masked | 126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(masked | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  if (!mask) {
    frame.append(payload);
    return frame;
  }
  for (const auto byte : *mask) frame.push_back(static_cast<char>(byte));
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ (*mask)[i % 4]));
  }
  return frame;
}

std::string close_payload(std::uint16_t code, std::string_view reason) {
  std::string payload;
  payload.push_back(static_cast<char>(code >> 8));
  payload.push_back(static_cast<char>(code & 0xFF));
  // The code takes two bytes, so a reason is cut at 123 to stay within the control frame limit.
  payload.append(reason.substr(0, kMaxControlPayload - 2));
  return payload;
}

MessageReader::MessageReader(Peer peer, std::size_t max_message_bytes)
    : peer_(peer), max_message_bytes_(max_message_bytes) {}

void MessageReader::feed(std::string_view bytes) {
  if (failed_) return;
  // Consumed bytes go before more arrive, so the buffer holds at most one frame and a bit.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// Stores the failure before dropping the buffered data. fragmented_ can stay set, because next()
// returns the stored failure before looking at it.
std::expected<std::optional<Message>, Failure> MessageReader::fail(std::uint16_t code, std::string reason) {
  failed_ = Failure{.code = code, .reason = std::move(reason)};
  buffer_.clear();
  fragments_.clear();
  start_ = 0;
  return std::unexpected(*failed_);
}

std::expected<std::optional<Message>, Failure> MessageReader::next() {
  if (failed_) return std::unexpected(*failed_);
  for (;;) {
    // Recomputed on each turn because start_ moves past every fragment. Until a frame is complete
    // nothing is consumed, so an early return simply has its header parsed again next time.
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer_.data()) + start_;
    const std::size_t available = buffer_.size() - start_;
    if (available < 2) return std::nullopt;
    const bool fin = (data[0] & 0x80) != 0;
    if ((data[0] & 0x70) != 0) return fail(kProtocolError, "reserved bits set");
    const std::uint8_t code = data[0] & 0x0F;
    if (!is_known(code)) return fail(kProtocolError, "unknown opcode");
    const auto opcode = static_cast<Opcode>(code);
    const bool control = code >= 0x8;
    const bool masked = (data[1] & 0x80) != 0;
    // Frames from a client must be masked and frames from a server must not be.
    if (masked != (peer_ == Peer::Client))
      return fail(kProtocolError, masked ? "masked frame from the server" : "unmasked frame from the client");
    std::size_t head = 2;
    std::uint64_t size = data[1] & 0x7F;
    if (size == 126) {
      if (available < 4) return std::nullopt;
      size = (std::uint64_t{data[2]} << 8) | data[3];
      head = 4;
    } else if (size == 127) {
      if (available < 10) return std::nullopt;
      size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | data[2 + i];
      if (size >> 63) return fail(kProtocolError, "invalid length");
      head = 10;
    }
    if (control && (!fin || size > kMaxControlPayload)) return fail(kProtocolError, "invalid control frame");
    if (!control) {
      if (opcode == Opcode::Continuation && !fragmented_) return fail(kProtocolError, "continuation without a message");
      if (opcode != Opcode::Continuation && fragmented_)
        return fail(kProtocolError, "new message inside a fragmented one");
      // Judged from the header alone, before the payload is waited for. The limit covers the whole
      // message: with a maximum of 1000 and 900 bytes gathered, a fragment may bring 100. The min
      // keeps the unsigned subtraction from wrapping.
      if (size > max_message_bytes_ - std::min(max_message_bytes_, fragments_.size())) {
        return fail(kMessageTooBig, "message too big");
      }
    }
    std::array<std::uint8_t, 4> key{};
    if (masked) {
      if (available < head + 4) return std::nullopt;
      std::copy_n(data + head, 4, key.begin());
      head += 4;
    }
    // available is at least head here, so this cannot wrap, whereas adding head to a huge size
    // could.
    if (available - head < size) return std::nullopt;
    std::string payload(reinterpret_cast<const char*>(data + head), static_cast<std::size_t>(size));
    if (masked) {
      for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ key[i % 4]);
    }
    start_ += head + static_cast<std::size_t>(size);

    // Returned without touching fragments_, so an interrupted message continues afterwards.
    if (control) return Message{.opcode = opcode, .payload = std::move(payload)};
    if (fin && opcode != Opcode::Continuation) return Message{.opcode = opcode, .payload = std::move(payload)};
    // Only the first fragment carries the message's type; continuations keep it.
    if (opcode != Opcode::Continuation) fragmented_ = opcode;
    fragments_ += payload;
    if (fin) {
      Message whole{.opcode = *fragmented_, .payload = std::move(fragments_)};
      // A moved-from string has unspecified contents, and the size check above counts on an empty
      // one for the next message.
      fragments_.clear();
      fragmented_.reset();
      return whole;
    }
  }
}

}  // namespace quorvel::shell::websocket
