// Removes the encryption and compression that a packet's flag area announces. The flag area itself stays as it is,
// since it tells where the payload starts. The packet passed in is left as it is, for it may be offered again, unless
// its owner says that it will keep the result in its place.
#pragma once

#include <memory>
#include <utility>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/status/data_error.h"
#include "network/crypto/encryption.h"
#include "sources/media_flags.h"

namespace ulvo {

class packet_decoder {
 public:
  struct result {
    buffer_ptr packet;  // Empty with an error.
    data_error error = data_error::none;
    buffer_ptr deciphered;  // Of an enciphered packet, before it was expanded; also when that failed.
  };

  // Decrypted copies come from `pool`, or from the heap when it is null or has run out.
  explicit packet_decoder(std::shared_ptr<chunked_buffer_pool> pool) : pool_(std::move(pool)) {}

  void set_decryptor(std::shared_ptr<encryption> decryptor) { decryptor_ = std::move(decryptor); }

  // `flags` is the view of `packet`'s flag area. With `keeps_result`, a pooled packet that no other handle shares is
  // decrypted where it lies, which spares taking a buffer and writing a second copy of the payload.
  result decode(const buffer_ptr& packet, const media_flags& flags, bool keeps_result = false);
  // Segments of a file are never compressed, and their counter follows the two fixed flag bytes directly.
  result decode_file_segment(const buffer_ptr& packet, const media_flags& flags);

 private:
  buffer_ptr decrypted(const buffer_ptr& packet, std::size_t payload_offset, byte_view counter, bool in_place);
  // Empty, with room for all of `packet`'s bytes.
  buffer_ptr take_buffer_for(const buffer_ptr& packet);

  const std::shared_ptr<chunked_buffer_pool> pool_;
  std::shared_ptr<encryption> decryptor_;
};

}  // namespace ulvo
