// Reading and writing the content of a control packet: a message, then the blocks that follow it.
//
//   message_reader in(packet);
//   const auto reply = in.read<seek_reply>();
//   const auto duration = in.read_if<pair_block>(reply.has_duration);
//
//   if (!write_packet(buffer, basic_form{reply}, redirect)) return false;
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/buffer/buffer_ptr.h"
#include "protocol/encoding/record_reader.h"
#include "protocol/encoding/record_writer.h"
#include "wire/packet_header.h"

namespace ulvo {

// Takes the records of one packet in order. Each starts where the length of the one before says that it ends.
class message_reader {
 public:
  // The packet begins with its packet header, and outlives the reader.
  explicit message_reader(byte_view packet) : rest_(reader_at(packet, packet_header::size).rest()) {}
  explicit message_reader(const buffer_ptr& packet) : message_reader(packet.bytes()) {}

  // What is missing of the record, be it all of it, keeps its default.
  template <class Record>
  Record read() {
    Record record{};
    fill(record);
    return record;
  }

  // For a block that a flag announces. Nothing when it is not announced, or the packet ends before it.
  template <class Record>
  std::optional<Record> read_if(bool announced) {
    Record record{};
    if (announced && fill(record).extent()) return record;
    return std::nullopt;
  }

  // Nothing unless every field is there.
  template <class Record>
  std::optional<Record> read_whole() {
    Record record{};
    if (fill(record).complete()) return record;
    return std::nullopt;
  }

 private:
  record_reader fill(auto& record) {
    record_reader in(rest_);
    run_layout(in, record);
    rest_ = rest_.subspan(in.extent().value_or(rest_.size()));
    return in;
  }

  byte_view rest_;
};

// The first record of a packet. With message_header or reply_header it tells which message this is.
template <class Record>
Record read_message(const auto& packet) {
  return message_reader(packet).read<Record>();
}

// Has a record written without the fields of its extended form.
template <class Record>
struct basic_form {
  const Record& record;
};

template <class Record>
basic_form(const Record&) -> basic_form<Record>;

template <class Record>
void append_record(byte_writer& out, const Record& record) {
  record_writer::write(out, record, record_form::extended);
}

template <class Record>
void append_record(byte_writer& out, const basic_form<Record>& basic) {
  record_writer::write(out, basic.record, record_form::basic);
}

// An empty optional is a block that is left out.
template <class Record>
void append_record(byte_writer& out, const std::optional<Record>& optional) {
  if (optional) append_record(out, *optional);
}

// Writes the records one after another. The number of bytes, or nothing when they do not fit.
[[nodiscard]] std::optional<std::uint32_t> write_records(byte_span room, const auto&... records) {
  byte_writer out(room);
  (append_record(out, records), ...);
  if (!out.ok()) return std::nullopt;
  return static_cast<std::uint32_t>(out.position());
}

// Writes the records behind the room for a packet header, which the channel fills, and sets the buffer's size.
// False when they do not fit; the buffer must not be sent then.
[[nodiscard]] bool write_packet(const buffer_ptr& buffer, const auto&... records) {
  byte_writer out(buffer.room());
  out.fill(packet_header::size);
  (append_record(out, records), ...);
  buffer.set_size(out.ok() ? out.position() : 0);
  return out.ok();
}

}  // namespace ulvo
