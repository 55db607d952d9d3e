// Makes the packets that a source delivers out of one that its QoS chain released: decrypts it, expands or splits its
// payload, and encrypts the result again, as far as the source is set up to. Used under the source's lock.
//
// A plain packet of ordinary size passes without a copy or an allocation.
#pragma once

#include <atomic>
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "network/crypto/encryption.h"
#include "sources/media_flags.h"

namespace ulvo {

class data_source;

struct packet_piece {
  byte_view received;  // Its share of the received payload, still compressed. Only the decoder may read it.
  buffer_ptr packet;   // These two are as in `delivery`.
  buffer_ptr payload;
  std::uint32_t timestamp = 0;
  std::int64_t send_delay = 0;  // Ticks after the first piece.
};

using piece_list = boost::container::small_vector<packet_piece, 1>;

struct decoded_packet {
  piece_list pieces;  // None when the packet is to be dropped.
  bool marker = false;
  std::uint8_t program_index = 0;
};

class payload_decoder {
 public:
  // Failures are left in the source's error code.
  explicit payload_decoder(data_source& source);

  // `released` starts at its header. The pieces are spread over the time since `previous_timestamp`.
  decoded_packet decode(const buffer_ptr& released, std::uint32_t sequence,
                        std::optional<std::uint32_t> previous_timestamp);

  // Either may be null. Without the first, encrypted packets are passed on as they are.
  void set_decryption(std::unique_ptr<encryption> cipher) { decryption_ = std::move(cipher); }
  void set_encryption(std::unique_ptr<encryption> cipher);
  // Encrypts a packet whose view starts at its flag area. It stays as it is without a cipher, or if it is encrypted.
  [[nodiscard]] bool encrypt_packet(buffer_ptr& packet);

  // Whether the stream arrives or leaves encrypted. Any thread may ask.
  bool is_encrypted() const { return encrypted_seen_ || encrypts_; }
  void forget_encrypted_seen() { encrypted_seen_ = false; }

  std::uint64_t compression_errors() const { return compression_errors_; }
  std::uint64_t out_of_memory_errors() const { return out_of_memory_errors_; }
  void reset_error_counts() { compression_errors_ = out_of_memory_errors_ = 0; }

 private:
  std::optional<media_flags> flags_of(const buffer_ptr& packet) const;
  buffer_ptr decrypt_packet(const buffer_ptr& packet, const media_flags& flags);
  bool cut_pieces(const buffer_ptr& packet, const media_flags& flags, std::uint32_t sequence, piece_list& pieces);
  bool decompress(const buffer_ptr& packet, const media_flags& flags, piece_list& pieces);
  bool split(const buffer_ptr& packet, const media_flags& flags, piece_list& pieces);
  buffer_ptr take_payload_buffer();
  bool wrap_pieces(const buffer_ptr& packet, const media_flags& flags, piece_list& pieces);
  buffer_ptr build_output_packet(const media_flags& flags, byte_view payload, bool encrypt);

  data_source& source_;
  std::unique_ptr<encryption> decryption_;
  std::unique_ptr<encryption> encryption_;
  std::uint64_t iv_counter_ = 0;
  std::atomic<bool> encrypted_seen_ = false;
  std::atomic<bool> encrypts_ = false;
  std::uint64_t compression_errors_ = 0;
  std::uint64_t out_of_memory_errors_ = 0;
};

}  // namespace ulvo
