/*
 * Gathers pieces of several buffers into one datagram without copying, holding a handle to each
 * buffer; only too many pieces make it merge them.
 */
#include "network/udp/outgoing_datagram.h"

namespace ulvo {
namespace {

// Asio silently leaves out the pieces beyond this.
constexpr std::size_t max_pieces = 64;

}  // namespace

outgoing_datagram::outgoing_datagram(const buffer_ptr& buffer, std::uint32_t skip) {
  if (skip < buffer.bytes().size()) append(buffer, buffer.bytes().subspan(skip));
}

outgoing_datagram::outgoing_datagram(std::span<const buffer_ptr> parts) {
  for (const buffer_ptr& part : parts) append(part, part.bytes());
}

outgoing_datagram::outgoing_datagram(std::span<const buffer_slice> slices) {
  for (const buffer_slice& slice : slices) append(slice.buffer(), slice.bytes());
}

void outgoing_datagram::append(const buffer_ptr& owner, std::span<const std::uint8_t> piece) {
  if (!owner.valid() || piece.empty()) return;
  // The 65th piece first merges the 64 before it into one, leaving two entries, so no bytes are
  // dropped.
  if (pieces_.size() == max_pieces) join();
  pieces_.emplace_back(piece.data(), piece.size());
  owners_.push_back(owner);
}

void outgoing_datagram::join() {
  if (pieces_.size() <= 1) return;
  const std::size_t size = asio::buffer_size(pieces_);
  buffer_ptr whole = make_buffer(size);
  whole.set_size(size);
  // Copy before the assignment below, which releases the old owners whose memory `pieces_` points
  // into.
  asio::buffer_copy(asio::buffer(whole.data(), size), pieces_);
  *this = outgoing_datagram(whole);
}

}  // namespace ulvo
