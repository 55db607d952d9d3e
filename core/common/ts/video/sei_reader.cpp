/*
 * Splits an SEI unit into its messages and counts, copies or decodes them. parse_sei finds the
 * bounds of each message, then hands it to keep, which acts on the mode. Picture timing is decoded
 * on the way when settings and a time code were given.
 */
#include "ts/video/sei_reader.h"

#include <utility>

#include "ts/video/annexb.h"

namespace ulvo {
namespace {

constexpr std::size_t message_size_limit = 0x40000;
constexpr std::uint8_t trailing_bits = 0x80;

/// payloadType and payloadSize are sums of bytes, up to and including the first that is not FF.
std::size_t read_byte_sum(rbsp_reader& in) {
  std::size_t sum = 0;
  // FF 05 gives 255 + 5 = 260. A failed read gives -1, which ends the loop.
  for (std::int64_t byte = 0xFF; byte == 0xFF && sum < message_size_limit;) {
    byte = in.read_bits(8);
    if (in.ok()) sum += static_cast<std::size_t>(byte);
  }
  return sum;
}

bool ends_nal_unit(byte_view rest) {
  return !rest.empty() && rest[0] == trailing_bits && annexb_start_code_length(rest.subspan(1)) > 0;
}

}  // namespace

std::size_t sei_reader::parse_sei(byte_view data, std::size_t position, sei_mode mode) {
  if (mode == sei_mode::collect && !messages_) messages_ = std::make_shared<sei_list>();

  rbsp_reader in(data, position);
  while (!in.rest().empty()) {
    const std::size_t start = in.position();
    const auto type = static_cast<std::int32_t>(read_byte_sum(in));
    const std::size_t size = read_byte_sum(in);
    const std::size_t header_size = in.position() - start;
    if (header_size + size >= message_size_limit) return 0;

    const bool timing = type == sei_type_pic_timing && settings_ && timecode_;
    // A copy of the reader, so decoding the timing does not move the walk, which goes by the
    // stated size.
    const rbsp_reader payload = in;
    in.skip_bits(size * 8);
    if (!in.ok() || (timing && !read_pic_timing(payload, *settings_, *timecode_))) return 0;
    // So close to the end the message may be cut off, so the result stops before it; decoded
    // timing is exempt.
    if (!timing && in.rest().size() <= short_start_code_size) return start - position;

    keep(data.subspan(start, in.position() - start), header_size, type, mode);
    if (ends_nal_unit(in.rest())) return in.position() - position + sizeof trailing_bits;
  }
  return in.position() - position;
}

void sei_reader::keep(byte_view message, std::size_t header_size, std::int32_t type, sei_mode mode) {
  if (mode == sei_mode::count && type == sei_type_registered_user_data) ++count_;
  if (mode != sei_mode::collect) return;
  buffer_ptr copy = copy_to_buffer(message);
  copy.set_offset(header_size);
  messages_->emplace_back(std::move(copy), type);
}

void sei_reader::clear() {
  if (messages_) messages_->clear();
  count_ = 0;
}

}  // namespace ulvo
