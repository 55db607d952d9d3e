/*
 * Frames outgoing control messages and opens incoming ones, with one AES cipher per object that
 * mutex_ guards. Each encrypted packet carries its own counter, from which both sides derive the
 * IV, so packets can be opened in any order. The marker behind the counter is encrypted with the
 * message and checked on opening.
 */
#include "protocol/control_cipher.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "network/crypto/encryption.h"
#include "protocol/check_marker.h"

namespace ulvo {
namespace {

constexpr std::size_t counter_size = 5;
constexpr std::size_t clear_size = packet_header::size + counter_size;
constexpr std::size_t prefix_size = counter_size + control_check_marker.size();

// One counter for the process, so that channels with the same key never use an IV twice.
constinit std::atomic<std::uint64_t> next_counter{0};

// The counter fills bytes 0 to 4 and 8 to 12, and the rest stay zero. Counter 0x0102 gives 02 01
// 00 00 00 in both places.
std::array<std::uint8_t, cipher_iv_bytes> iv_of(byte_view packet) {
  const byte_view counter = packet.subspan(packet_header::size, counter_size);
  std::array<std::uint8_t, cipher_iv_bytes> iv{};
  std::ranges::copy(counter, iv.begin());
  std::ranges::copy(counter, iv.begin() + sizeof(std::uint64_t));
  return iv;
}

}  // namespace

control_cipher::control_cipher() = default;
control_cipher::~control_cipher() = default;

void control_cipher::set_key(byte_view key) {
  std::unique_ptr<encryption> cipher;
  if (!key.empty()) {
    cipher = make_aes_encryption(key);
    // A rejected key leaves the previous cipher in use.
    if (!cipher) return;
  }
  const std::lock_guard lock(mutex_);
  cipher_ = std::move(cipher);
}

buffer_ptr control_cipher::frame(const buffer_ptr& message, control_header header) {
  if (message.bytes().size() < packet_header::size) return {};

  control_header plain = header;
  plain.encrypted = false;
  // Written in plain form even when encryption is wanted, so the message can go out as it is if
  // there is no key.
  plain.write(message.bytes());
  if (!header.encrypted) return message;

  const std::lock_guard lock(mutex_);
  return cipher_ ? seal(message.bytes().subspan(packet_header::size), header) : message;
}

buffer_ptr control_cipher::seal(byte_view message, const control_header& header) {
  buffer_ptr packet = make_buffer(packet_header::size + prefix_size + message.size());
  byte_writer out(packet.room());
  header.write(out.reserve(packet_header::size));
  out.little_endian(next_counter++, counter_size);
  out.bytes(control_check_marker);
  out.bytes(message);
  packet.set_size(out.position());

  // The header and counter stay readable, as the receiver needs them before it can decrypt.
  if (!cipher_->set_iv(iv_of(packet.bytes())) || !cipher_->encrypt(packet.bytes().subspan(clear_size))) return {};
  return packet;
}

control_cipher::open_result control_cipher::open(buffer_ptr& packet) {
  const byte_span bytes = packet.bytes();
  if (packet_header::payload_type(bytes) != packet_type::encrypted_control) return open_result::opened;

  const std::lock_guard lock(mutex_);
  if (!cipher_) return open_result::no_key;
  if (bytes.size() < packet_header::size + prefix_size) return open_result::too_short;

  const byte_span secret = bytes.subspan(clear_size);
  if (!cipher_->set_iv(iv_of(bytes)) || !cipher_->decrypt(secret) ||
      !std::ranges::equal(secret.first(control_check_marker.size()), control_check_marker)) {
    return open_result::wrong_key;
  }

  // The header moves forward over the counter and marker, 5 + 2 = 7 bytes, to meet the message.
  // Copying backward keeps it intact where the two ranges overlap.
  std::ranges::copy_backward(bytes.first(packet_header::size), bytes.begin() + packet_header::size + prefix_size);
  packet.set_offset(packet.offset() + prefix_size);
  return open_result::opened;
}

}  // namespace ulvo
