/*
 * Turns one released packet into the pieces to deliver. decode reads the flag area, decrypts if it
 * has a cipher, lets cut_pieces expand or split the payload, lets wrap_pieces give each piece its
 * outgoing packet, and finally spreads the timestamps. A piece therefore has two sides: the share
 * as received, which goes into the outgoing packet, and the plain payload. A failure at a step
 * leaves the list empty, which drops the whole packet. Encryption, here and in encrypt_packet,
 * draws on one IV counter, so calls must not overlap.
 */
#include "sources/native/payload_decoder.h"

#include <algorithm>

#include "foundation/log/log.h"
#include "recovery/order/wrapped_distance.h"
#include "sources/data_source.h"
#include "ts/compression/ts_compressor.h"
#include "ts/packet/plain_stream.h"
#include "ts/packet/ts_header.h"
#include "wire/packet_header.h"

namespace ulvo {
namespace {

constexpr std::uint32_t max_unsplit_datagram = 1499;
constexpr std::size_t opaque_piece_size = 1400;

buffer_ptr advanced(buffer_ptr buffer, std::uint32_t bytes) {
  // The buffer handle is taken by value, so only the copy's view moves. decode depends on this, as
  // it later reads the header through `released`.
  buffer.set_offset(buffer.offset() + bytes);
  return buffer;
}

// Fills the room in front of a piece's payload: a blank header, then the flags of the packet that it came from.
void write_front(const buffer_ptr& payload, const media_flags& flags) {
  // The headroom must hold the header and the flags, so callers place the payload at header size
  // plus flag size before they come here.
  byte_writer out(payload.headroom());
  out.fill(packet_header::size);
  out.bytes(flags.bytes_without_iv());
  // The payload behind these flags is already expanded, so the copied compressed bit would be
  // wrong.
  payload.headroom()[packet_header::size] &= ~media_flag::compressed;
}

// The last piece keeps the packet's timestamp; the others step back towards that of the packet before.
void spread_in_time(piece_list& pieces, std::uint32_t timestamp, std::optional<std::uint32_t> previous_timestamp) {
  // Steps are counted in thousandths of a tick, so that the remainder of the division is spread
  // over the pieces and not lost.
  constexpr std::int64_t fraction = 1000;
  const std::int64_t count = std::ssize(pieces);
  // The span is at least one tick, also for a first packet or one stamped no later than its
  // predecessor. The list must not be empty, because its size is the divisor below.
  const std::int64_t span = previous_timestamp ? std::max(stamp_distance(timestamp, *previous_timestamp), 1) : 1;
  const std::int64_t step = span * fraction / count;
  const auto ticks = [&](std::int64_t steps) { return (steps * step + fraction / 2) / fraction; };

  std::int64_t index = 0;
  for (packet_piece& piece : pieces) {
    // With stamp 1000, previous stamp 990 and three pieces, the step is 3333: the stamps become
    // 993, 997 and 1000, and the delays 0, 3 and 7. The mask keeps a stamp within its field when
    // stepping back passes zero.
    piece.timestamp = static_cast<std::uint32_t>(timestamp - ticks(count - 1 - index)) & packet_header::value31_mask;
    piece.send_delay = ticks(index++);
  }
}

}  // namespace

payload_decoder::payload_decoder(data_source& source) : source_(source) {
  std::vector<std::uint8_t> seed;
  // A random start makes it unlikely that two decoders with the same key use the same counter
  // values.
  if (random_bytes(seed, sizeof iv_counter_)) iv_counter_ = byte_reader(seed).u64();
}

void payload_decoder::set_encryption(std::unique_ptr<encryption> cipher) {
  // Must come before the move, which empties `cipher`. The separate atomic lets other threads ask
  // is_encrypted without touching the pointer.
  encrypts_ = cipher != nullptr;
  encryption_ = std::move(cipher);
}

decoded_packet payload_decoder::decode(const buffer_ptr& released, std::uint32_t sequence,
                                       std::optional<std::uint32_t> previous_timestamp) {
  decoded_packet decoded;
  buffer_ptr packet = advanced(released, packet_header::size);
  std::optional<media_flags> flags = flags_of(packet);
  if (!flags) return decoded;

  decoded.marker = flags->frame();
  if (flags->has_extra_bytes()) {
    decoded.program_index = flags->multiplex_index();
    // Done before decryption and wrapping, so that every packet built from these flags carries 0
    // and not the sender's current round.
    if (!source_.is_progressive()) flags->set_flow_control(0);
  }
  if (flags->encrypted()) {
    encrypted_seen_.store(true, std::memory_order_relaxed);
    if (decryption_) {
      packet = decrypt_packet(packet, *flags);
      // The decrypted packet is a new buffer whose flags differ, without the IV and the encrypted
      // bit, so the old flags no longer describe it.
      flags = flags_of(packet);
      if (!flags) return decoded;
    }
  }

  if (cut_pieces(packet, *flags, sequence, decoded.pieces) && wrap_pieces(packet, *flags, decoded.pieces)) {
    spread_in_time(decoded.pieces, packet_header::value31(released.bytes()), previous_timestamp);
  } else {
    // Either step may fail after it has added some pieces; these must not go out as if they were
    // the whole packet.
    decoded.pieces.clear();
  }
  return decoded;
}

bool payload_decoder::encrypt_packet(buffer_ptr& packet) {
  const auto flags = flags_of(packet);
  if (!flags) return false;
  // An already encrypted packet is left alone, since a second layer would replace the counter that
  // its receiver needs.
  if (!encryption_ || flags->encrypted()) return true;
  buffer_ptr encrypted = build_output_packet(*flags, flags->payload(), true);
  // The caller's packet is replaced only after success; on failure it still holds the original.
  if (!encrypted) return false;
  packet = std::move(encrypted);
  return true;
}

std::optional<media_flags> payload_decoder::flags_of(const buffer_ptr& packet) const {
  return media_flags::read(packet.bytes(), flag_form_for(source_.is_progressive()));
}

// Works on a copy: should the owner refuse the packet, the chain offers the same buffer again.
buffer_ptr payload_decoder::decrypt_packet(const buffer_ptr& packet, const media_flags& flags) {
  // Built without the counter, so the payload moves forward to directly behind the flags. The
  // flags are copied as received, which is why the encrypted bit has to be cleared next.
  buffer_ptr plain = build_output_packet(flags, flags.payload(), false);
  plain.data()[0] &= ~media_flag::encrypted;
  // build_output_packet leaves the header blank, so the received one is copied into the room in
  // front.
  std::ranges::copy(packet.headroom().last(packet_header::size), plain.headroom().begin());
  plain.set_flag_a(packet.flag_a());
  plain.set_flag_b(packet.flag_b());

  const byte_span payload = plain.bytes().subspan(flags.size_without_iv());
  // The counter comes from the flags of the received packet, because the copy no longer has it.
  if (decryption_->set_iv(media_iv(flags.iv_counter())) && decryption_->decrypt(payload)) return plain;
  source_.set_error(data_error::data_is_encrypted);
  return {};
}

bool payload_decoder::cut_pieces(const buffer_ptr& packet, const media_flags& flags, std::uint32_t sequence,
                                 piece_list& pieces) {
  // The owner's output queue decodes these two kinds itself.
  if (flags.encrypted() || source_.is_progressive()) {
    // Only the received share is set; `payload` stays empty because nothing is decoded here.
    pieces.push_back({.received = flags.payload()});
    return true;
  }

  if (flags.compressed()) {
    if (decompress(packet, flags, pieces)) {
      if (!pieces.empty()) return true;
      ULVO_LOG_DEBUG(log_module::general)
          << "network_source::qos_packet_ready - blank payload packet ignored. id=" << source_.get_id();
      return false;
    }
    // A payload that cannot be expanded may be plain transport stream under a wrong compressed
    // bit. Such a packet is not an error: the bit is cleared and it goes on as uncompressed.
    if (!is_plain_transport_stream(flags.payload())) {
      ++compression_errors_;
      ULVO_LOG_WARNING(log_module::general)
          << "network_source::qos_packet_ready - failed to decompress packet. id=" << source_.get_id()
          << " compression_errors=" << compression_errors_ << " sequence=" << sequence;
      source_.set_error(data_error::compression_error);
      return false;
    }
    // decompress may have added pieces before it failed, and their data would be delivered twice.
    pieces.clear();
    flags.set_compressed(false);
  }

  // The packet's view starts behind the header, so the header size is added to compare the whole
  // datagram.
  if (packet_header::size + packet.size() > max_unsplit_datagram) return split(packet, flags, pieces);
  ULVO_LOG_DEBUG(log_module::packets)
      << "network_source::qos_packet_ready - using original buffer as uncompressed buffer. id=" << source_.get_id();
  // The payload is a second view into the received buffer, just behind the flags, so nothing is
  // copied.
  pieces.push_back({.received = flags.payload(), .payload = advanced(packet, flags.size())});
  return true;
}

bool payload_decoder::decompress(const buffer_ptr& packet, const media_flags& flags, piece_list& pieces) {
  // The payload may hold several compressed blocks in a row. Each gets a buffer of its own, and
  // `consumed` tells where the next one begins.
  for (byte_view rest = flags.payload(); !rest.empty();) {
    buffer_ptr expanded = take_payload_buffer();
    if (!expanded) return false;
    std::size_t consumed = 0;
    if (!ts_compressor::decompress(rest, packet_header::size + flags.size(), consumed, expanded)) {
      ULVO_LOG_WARNING(log_module::packets)
          << "network_source::decompress - failed to decompress jumbo packet. offset=" << packet.size() - rest.size()
          << " payload_size=" << packet.size() << " id=" << source_.get_id();
      return false;
    }
    write_front(expanded, flags);
    // The share is kept compressed, matching the flags that wrap_pieces copies into the outgoing
    // packet; only `payload` holds the expanded form.
    pieces.push_back({.received = rest.first(consumed), .payload = std::move(expanded)});
    rest = rest.subspan(consumed);
  }
  return true;
}

bool payload_decoder::split(const buffer_ptr& packet, const media_flags& flags, piece_list& pieces) {
  const bool is_ts = ts_is_packet_aligned(flags.payload());
  ULVO_LOG_DEBUG(log_module::packets) << "network_source::qos_packet_ready - splitting large ("
                                      << packet_header::size + packet.size()
                                      << " bytes) uncompressed packet. is_ts=" << is_ts;
  for (byte_reader in(flags.payload()); !in.empty();) {
    // Aligned transport stream is cut at packet boundaries, so each piece can be parsed alone.
    // Other data is cut by size: 3000 bytes give 1400, 1400 and 200.
    const byte_view share = in.bytes(std::min(in.remaining(), is_ts ? ts_datagram_size : opaque_piece_size));
    buffer_ptr payload = take_payload_buffer();
    if (!payload) return false;
    // The offset goes first: it opens the headroom for write_front, and the size set next counts
    // from it.
    payload.set_offset(packet_header::size + flags.size());
    payload.set_size(share.size());
    std::ranges::copy(share, payload.data());
    write_front(payload, flags);
    pieces.push_back({.received = share, .payload = std::move(payload)});
  }
  return true;
}

buffer_ptr payload_decoder::take_payload_buffer() {
  buffer_ptr buffer = source_.get_raw_buffer();
  if (!buffer) {
    source_.set_error(data_error::out_of_memory);
    ++out_of_memory_errors_;
    ULVO_LOG_WARNING(log_module::packets) << "network_source::decompress - failed to allocate buffer. pool_size="
                                          << source_.get_source_raw_buffers()->buffer_count()
                                          << " id=" << source_.get_id() << " errors=" << out_of_memory_errors_;
  }
  return buffer;
}

bool payload_decoder::wrap_pieces(const buffer_ptr& packet, const media_flags& flags, piece_list& pieces) {
  // Packets with extra flag bytes leave unencrypted even when a cipher is set.
  const bool encrypt = encryption_ && !flags.has_extra_bytes();
  if (encrypt && flags.encrypted()) {
    source_.set_error(data_error::data_is_encrypted);
    ULVO_LOG_WARNING(log_module::general)
        << "network_source::qos_packet_ready - attempting to encrypt encrypted packet. id=" << source_.get_id();
    return false;
  }
  if (!encrypt && pieces.size() == 1) {
    // One piece without encryption needs no new packet: the one at hand already holds the same
    // flags and payload.
    pieces.front().packet = packet;
    return true;
  }

  for (packet_piece& piece : pieces) {
    piece.packet = build_output_packet(flags, piece.received, encrypt);
    if (!piece.packet) return false;
    // Only the last piece keeps this bit and, below, the two buffer flags, so that each appears
    // once per received packet.
    if (&piece != &pieces.back()) piece.packet.data()[0] &= ~media_flag::high;
  }
  pieces.back().packet.set_flag_a(packet.flag_a());
  pieces.back().packet.set_flag_b(packet.flag_b());
  return true;
}

// Empty when it cannot be encrypted.
buffer_ptr payload_decoder::build_output_packet(const media_flags& flags, byte_view payload, bool encrypt) {
  // The layout is a blank header, the flags, room for the counter if encrypting, and then the
  // payload.
  const std::size_t counter_size = encrypt ? media_iv_counter_size : 0;
  const std::size_t size = packet_header::size + flags.size_without_iv() + counter_size + payload.size();
  buffer_ptr packet = make_buffer(std::max<std::size_t>(size, data_source::buffer_bytes));
  byte_writer out(packet.room());
  out.fill(packet_header::size);
  out.bytes(flags.bytes_without_iv());
  out.fill(counter_size);
  out.bytes(payload);
  // The size covers the header and must be set before the offset, which then takes the header out
  // of the view and leaves it as headroom.
  packet.set_size(size);
  packet.set_offset(packet_header::size);

  // The counter is raised before use, so no two packets share a value, and a failed attempt uses
  // one up too.
  if (encrypt && !encrypt_media_payload(*encryption_, *flags_of(packet), ++iv_counter_)) return {};
  return packet;
}

}  // namespace ulvo
