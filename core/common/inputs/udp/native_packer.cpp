#include "inputs/udp/native_packer.h"

#include <algorithm>
#include <random>
#include <utility>

#include "foundation/log/log.h"
#include "network/crypto/openssl_aes_encryption.h"
#include "sources/data_source.h"
#include "sources/media_flags.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

// Odd, so that the counter takes all its values before it repeats one.
constexpr std::uint64_t iv_step = 0x9E'3779'B97F;
constexpr std::size_t bits_per_byte = 8;

std::uint64_t random_counter() {
  std::random_device entropy;
  return std::uniform_int_distribution<std::uint64_t>()(entropy);
}

void copy_marks(const buffer_ptr& from, const buffer_ptr& to) {
  to.set_flag_a(from.flag_a());
  to.set_flag_b(from.flag_b());
}

buffer_ptr copy_behind(std::uint32_t headroom, const buffer_ptr& payload) {
  buffer_ptr copy = make_buffer(headroom + payload.size());
  copy.set_offset(headroom);
  copy.set_size(payload.size());
  std::ranges::copy(payload.bytes(), copy.data());
  copy_marks(payload, copy);
  return copy;
}

media_flags add_flag_area(buffer_ptr& payload, bool with_iv_counter) {
  payload.set_offset(payload.offset() - media_header_extension_size(false, with_iv_counter));
  const media_flags flags = media_flags::start(payload.bytes());
  flags.set_frame(true);
  return flags;
}

}  // namespace

native_packer::native_packer(const data_source& source) : source_(source), iv_counter_(random_counter()) {}

void native_packer::set_compression(bool on, bool short_runs) {
  ULVO_LOG_INFO(log_module::general) << "ts_udp_source_2::set_compression() - stream=" << source_.get_id()
                                     << " on=" << on << " payload=" << short_runs;
  const std::lock_guard lock(mutex_);
  if (!on) {
    compressor_.reset();
    scratch_.reset();
  } else if (!compressor_) {
    compressor_.emplace(short_runs);
  }
}

bool native_packer::set_encryption(byte_view key, std::string_view cipher_name) {
  if (key.empty()) return true;
  const std::optional<cipher_type> type = cipher_type_from_name(cipher_name);
  if (!type) return false;

  auto cipher = std::make_unique<openssl_aes_encryption>(*type);
  if (!cipher->set_key(key)) {
    ULVO_LOG_ERROR(log_module::general) << "ts_udp_source_2::set_encryption - failed to set encryption key - bad key "
                                           "length for cipher type. key_length(bits)="
                                        << key.size() * bits_per_byte << " cipher=" << cipher_name;
    cipher.reset();
  }
  const std::lock_guard lock(mutex_);
  cipher_ = std::move(cipher);
  encrypts_ = cipher_ != nullptr;
  return encrypts_;
}

std::uint32_t native_packer::output_headroom() const {
  return packet_header::size + media_header_extension_size(false, encrypts_);
}

buffer_ptr native_packer::pack(buffer_ptr payload) {
  const std::lock_guard lock(mutex_);
  // The cipher may have been set after the buffer was filled.
  if (payload.offset() < output_headroom()) payload = copy_behind(output_headroom(), payload);
  const bool compressed = compressor_ && compress(payload);

  const media_flags flags = add_flag_area(payload, encrypts_);
  flags.set_compressed(compressed);
  if (cipher_ && !encrypt_media_payload(*cipher_, flags, iv_counter_ += iv_step)) return {};
  return payload;
}

buffer_ptr native_packer::pack_plain(buffer_ptr payload) {
  add_flag_area(payload, false);
  return payload;
}

bool native_packer::compress(buffer_ptr& payload) {
  if (!scratch_) scratch_ = source_.get_buffer();
  if (!scratch_ || !compressor_->compress(payload, scratch_)) return false;
  copy_marks(payload, scratch_);
  payload = std::exchange(scratch_, {});
  return true;
}

}  // namespace ulvo
