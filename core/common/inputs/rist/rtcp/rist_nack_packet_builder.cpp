/*
 * Packs sequence numbers into the entries of a generic NACK, and unpacks a received NACK into
 * sequence numbers. Building runs from reset over push, while full is false, to finish, which
 * writes the whole compound packet in one go and empties the map. Reading runs from deserialize to
 * an iterator over what it kept. Both ways share entries_, but its keys are group indexes while
 * building and first sequence numbers after reading, so the two uses must not be mixed without a
 * clear between them.
 */
#include "inputs/rist/rtcp/rist_nack_packet_builder.h"

#include <algorithm>
#include <bit>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

// Sixteen divides 65536, so the groups still line up where the sequence number wraps.
constexpr std::uint32_t group_size = 16;
constexpr std::size_t max_entries = 16;
constexpr std::uint16_t max_range_extra = 2047;

constexpr std::uint32_t entry_size = 4;
// The header, and the media SSRC or the application's name.
constexpr std::uint32_t fixed_size = RTCP_header::size_of + 4;
constexpr std::uint32_t range_nack_name = 0x52495354;  // "RIST"

}  // namespace

void rist_nack_packet_builder::reset(byte_span room) {
  // Nothing is written here before finish, so the room must stay valid until then and hold at
  // least byte_size() bytes.
  room_ = room;
  clear();  // A packet dropped for lack of credit was never finished.
}

void rist_nack_packet_builder::clear() {
  entries_.clear();
  count_ = 0;
}

// Sequence 100 falls into group 6 as bit 4, and 103 into the same group as bit 7, which makes the
// mask 0x90. A number pushed again finds its bit set and is not counted twice.
void rist_nack_packet_builder::push(std::uint32_t sequence) {
  const auto bit = static_cast<std::uint16_t>(1U << sequence % group_size);
  std::uint16_t& mask = entries_[static_cast<std::uint16_t>(sequence) / group_size];
  if ((mask & bit) == 0) ++count_;
  mask |= bit;
}

std::uint32_t rist_nack_packet_builder::byte_size() const {
  return rtcp_empty_opening_size() + fixed_size + entry_size * static_cast<std::uint32_t>(entries_.size());
}

// Only a signal to the caller: push does not test it and would open a seventeenth group. Sixteen
// groups name up to 256 packets.
bool rist_nack_packet_builder::full() const { return entries_.size() >= max_entries; }

void rist_nack_packet_builder::finish() {
  byte_writer out(room_);
  rtcp_write_opening(sender_ssrc_, nullptr, out);
  // The length counts words less one, for this packet without the opening: 12 / 4 - 1 = 2 for the
  // fixed part, and one more for each entry.
  const RTCP_header header{.count = rtcp_generic_nack_format,
                           .packet_type = rtcp_type::transport_feedback,
                           .length = static_cast<std::uint16_t>(fixed_size / rtcp_word_size - 1 + entries_.size()),
                           .ssrc = sender_ssrc_};
  header.write(out);
  out.u32_be(media_ssrc_);
  // No mask is 0 here, because push sets a bit in each group that it opens, so first is at most
  // 15. Group 6 with mask 0x90 has first = 4: it goes out as sequence 100 and mask 0x90 >> 5 = 4,
  // whose bit 2 means 103.
  for (const auto& [group, mask] : entries_) {
    const int first = std::countr_zero(mask);
    out.u16_be(static_cast<std::uint16_t>(group * group_size + static_cast<std::uint32_t>(first)));
    out.u16_be(static_cast<std::uint16_t>(mask >> (first + 1)));
  }
  clear();
}

int rist_nack_packet_builder::deserialize(byte_view bytes) {
  clear();
  byte_reader in(bytes);
  const RTCP_header header = RTCP_header::parse(in);
  if (!in.ok()) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_nack_packet_builder::deserialize - length too small. length=" << bytes.size() << " this=" << this
        << " buf=" << static_cast<const void*>(bytes.data());
    return unreadable;
  }

  // The length field is the peer's claim, so it is held against the bytes at hand before it is
  // used to cut the body or returned for skipping.
  const bool whole = bytes.size() >= header.packet_size();
  const auto size = static_cast<int>(header.packet_size());
  if (!rtcp_header_is_generic_nack(header) && !rtcp_header_is_range_nack(header)) {
    ULVO_LOG_WARNING(log_module::general) << "rist_nack_packet_builder::deserialize - not a range or mask request pt="
                                          << static_cast<int>(header.packet_type) << " hdr_length=" << header.length
                                          << " length=" << bytes.size() << " this=" << this;
    return whole ? size : unreadable;
  }
  // A length field of 1 means 8 bytes, which end before the media SSRC or the name. With 2 the
  // packet is complete but has no entries, and is accepted.
  if (!whole || header.packet_size() < fixed_size) {
    ULVO_LOG_WARNING(log_module::general)
        << "rist_nack_packet_builder::deserialize - length too small. length=" << bytes.size()
        << " hdr.length=" << header.length << " this=" << this;
    return unreadable;
  }

  byte_reader body = in.block(header.packet_size() - RTCP_header::size_of);
  if (read_subject(header, body)) read_entries(body);
  return size;
}

// False for another application's packet.
bool rist_nack_packet_builder::read_subject(const RTCP_header& header, byte_reader& in) {
  const bool generic = rtcp_header_is_generic_nack(header);
  const std::uint32_t ssrc_or_name = in.u32_be();
  // A generic NACK has the requester's SSRC in its header and the media SSRC after it. A range
  // NACK has the media SSRC in the header, and the name takes the place after it.
  media_ssrc_ = generic ? ssrc_or_name : header.ssrc;
  if (!generic && ssrc_or_name != range_nack_name) {
    ULVO_LOG_DEBUG(log_module::packets) << "rist_nack_packet_builder::deserialize invalid range request name=0x"
                                        << std::hex << ssrc_or_name << " this=" << this;
    return false;
  }
  mask_mode_ = generic;
  ULVO_LOG_DEBUG(log_module::packets) << "rist_nack_packet_builder::deserialize valid " << (generic ? "mask" : "range")
                                      << " request media_ssrc=" << media_ssrc_ << " this=" << this;
  return true;
}

void rist_nack_packet_builder::read_entries(byte_reader& in) {
  const std::size_t total = in.remaining() / entry_size;
  for (std::size_t index = 0; index < total; ++index) {
    const std::uint16_t first = in.u16_be();
    const std::uint16_t following = in.u16_be();
    ULVO_LOG_INFO(log_module::general) << "rist_nack_packet_builder::mask_iterator::deserialize seq=" << first
                                       << " mask=" << following;
    // The cap holds one range entry to 2048 numbers, the first included. A mask must keep all of
    // its 16 bits.
    const std::uint16_t kept = mask_mode_ ? following : std::min(following, max_range_extra);
    // If a first number comes twice, the later entry replaces the earlier one. The map also sorts,
    // so the iterator follows the numeric order and not that of the packet.
    entries_[first] = kept;
    ULVO_LOG_DEBUG(log_module::packets) << "rist_nack_packet_builder::deserialize nack " << index << " of " << total
                                        << " seq=" << first << (mask_mode_ ? " mask=" : " range=") << kept
                                        << " this=" << this;
  }
}

rist_nack_packet_builder::iterator::iterator(const rist_nack_packet_builder& builder)
    : entry_(builder.entries_.begin()), end_(builder.entries_.end()), mask_mode_(builder.mask_mode_) {}

std::uint16_t rist_nack_packet_builder::iterator::get() const {
  // The cast carries an entry over the wrap: 65534 with offset 3 gives 1.
  const auto sequence = static_cast<std::uint16_t>(entry_->first + offset_);
  if (mask_mode_) ULVO_LOG_INFO(log_module::general) << "rist_nack_packet_builder::mask_iterator::get " << sequence;
  return sequence;
}

// Bit k of a mask stands for offset k + 1.
void rist_nack_packet_builder::iterator::next() {
  const std::uint32_t following = entry_->second;
  // What is left of the entry after the current offset. First 100 with mask 4 leaves 4 at offset
  // 0; its two trailing zeros lead to offset 3, so 103, and then 4 >> 3 = 0 ends the entry. A
  // range of 2 visits the offsets 0, 1 and 2.
  const std::uint32_t ahead = mask_mode_ ? following >> offset_ : following - offset_;
  if (ahead == 0) {
    offset_ = 0;
    ++entry_;
    return;
  }
  offset_ = static_cast<std::uint16_t>(offset_ + 1 + (mask_mode_ ? std::countr_zero(ahead) : 0));
}

}  // namespace ulvo
