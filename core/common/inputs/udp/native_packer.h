// Makes a native media packet of a buffer of stream: compresses and encrypts it if asked to, and puts the flag area
// in front (see media_flags.h). Any thread may call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "network/crypto/encryption.h"
#include "ts/compression/ts_compressor.h"

namespace ulvo {

class data_source;

class native_packer {
 public:
  // Buffers come from the source.
  explicit native_packer(const data_source& source);

  void set_compression(bool on, bool short_runs);
  // See cipher_type_from_name. An empty key and an unknown name change nothing; an unfit key ends the encryption.
  bool set_encryption(byte_view key, std::string_view cipher_name);
  bool encrypts() const { return encrypts_; }

  // What a payload needs in front of it to be packed without a copy: the native header and the flag area.
  std::uint32_t output_headroom() const;

  // The packet from its flag area on, made in place where possible; empty on failure. The native header is left
  // unwritten.
  buffer_ptr pack(buffer_ptr payload);
  // Neither compressed nor encrypted. The payload has the output headroom.
  static buffer_ptr pack_plain(buffer_ptr payload);

 private:
  bool compress(buffer_ptr& payload);

  const data_source& source_;
  std::mutex mutex_;  // A leaf.
  std::optional<ts_compressor> compressor_;
  buffer_ptr scratch_;
  std::unique_ptr<encryption> cipher_;
  std::atomic<bool> encrypts_ = false;
  std::uint64_t iv_counter_;  // Its low 40 bits count.
};

}  // namespace ulvo
