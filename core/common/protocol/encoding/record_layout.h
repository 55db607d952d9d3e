// How a control record describes its wire form once, for reading and writing alike.
//
// A record has a static member `layout(auto& io, auto& self)` that names its fields in wire order. It is run with a
// record_writer and a constant record, or with a record_reader and a record to fill. Both offer:
//
//   header(h)             opens a message; the header's length field covers all that follows in the layout
//   block({...})          opens a block with a length prefix that counts itself
//   fields(a, b, ...)     the fields in order; true when all were transferred
//   flags(a, b, ...)      up to eight booleans in one byte, the first in bit 0
//   constant(value)       written as given, and read past
//   fixed_text(s, width)  a text in a zero-padded field
//   elements(v, count)    the elements of a list whose count travelled earlier
//   extended()            whether the record goes on into its extended form; for a reader it always may
//   require(condition)    fails the writer, stops the reader
//   assume(a, value)      reader only: what a member is taken to be unless a later field says otherwise
//   forget(a, b, ...)     reader only: empties members whose defaults describe this build, not the peer
//   disregard_length()    reader only: for the old fixed layouts, whose length field peers never had to get right
//
// A field's type decides its form. Numbers and enumerations are little-endian in their own width. Strings and vectors
// have a 16-bit count in front, arrays and identifiers have none. An optional block is always written, and engaged
// when it was read.
//
// Reading never fails. It stops at the first field that does not lie wholly within the record's length and the
// datagram, and leaves the rest at their defaults; whatever a longer record holds beyond the known fields is skipped.
// That is how older and newer peers understand each other.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/saturated.h"

namespace ulvo {

// The value is the width in bytes.
enum class length_prefix : std::uint8_t { u8 = 1, u16 = 2, u32 = 4 };

struct block_format {
  length_prefix prefix = length_prefix::u8;
  // With fewer bytes left than this, the block counts as absent. It is the size of the block's oldest form.
  std::size_t shortest = 0;
};

// The basic form of a record ends before the fields that later versions of the protocol added.
enum class record_form { basic, extended };

template <class T>
concept wire_number = std::integral<T> || std::is_enum_v<T>;

// A record of another layer has a free function `layout` in place of the member.
template <class Record>
void run_layout(auto& io, Record& record) {
  if constexpr (requires { Record::layout(io, record); }) {
    Record::layout(io, record);
  } else {
    layout(io, record);
  }
}

}  // namespace ulvo
