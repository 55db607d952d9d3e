/*
 * Turns a stream list into named streams with bitrates in bits per second. Without "?kbps" the
 * result is one name with the bitrate 0. With it, the first stream is followed by its "&alt="
 * alternatives up to the capacity, and a malformed entry among those read fails the whole list.
 */
#include "client/address/stream_list.h"

#include <algorithm>
#include <cstdint>

#include "client/address/address_text.h"

namespace ulvo {
namespace {

using address_text::before_any;
using address_text::parse_number;

// 64 bits wide, so that the products fit: 5000000 kbps is 5000000000 bits per second, more than 32
// bits can hold.
constexpr std::int64_t bits_per_kilobit = 1000;

std::string first_name(std::string_view text) {
  std::string name = address_text::url_decode(text);
  // Spaces are trimmed after decoding, so a trailing "%20" goes too. For a name of nothing but
  // spaces, npos + 1 is 0 and all of it is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// Decoded before the query is cut off, so that an escaped '?' ends the name as well.
std::string only_name(std::string_view text) {
  std::string name = first_name(text);
  // erase() throws for a position past the end, so npos is capped at the size.
  name.erase(std::min(name.find('?'), name.size()));
  return name;
}

std::string_view from_next_ampersand(std::string_view text) {
  return text.substr(std::min(text.find('&'), text.size()));
}

// "name,kbps", and whatever follows.
std::optional<channel_entry> parse_alternative(std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto kbps = parse_number<std::int32_t>(before_any(text.substr(comma + 1), " &"));
  if (!kbps) return std::nullopt;
  return channel_entry{address_text::url_decode(text.substr(0, comma)),
                       static_cast<std::uint64_t>(*kbps * bits_per_kilobit)};
}

}  // namespace

std::optional<std::vector<channel_entry>> parse_stream_list(std::string_view text, std::size_t capacity) {
  constexpr std::string_view bitrate_key = "?kbps";
  const std::size_t key = text.find(bitrate_key);
  if (key == std::string_view::npos) return std::vector{channel_entry{only_name(text), 0}};

  std::string_view rest = text.substr(std::min(key + bitrate_key.size() + 1, text.size()));
  const auto kbps = parse_number<std::uint32_t>(before_any(rest, "&"));
  if (!kbps) return std::nullopt;

  std::vector streams{
      channel_entry{first_name(text.substr(0, key)), static_cast<std::uint64_t>(*kbps * bits_per_kilobit)}};
  rest = from_next_ampersand(rest);
  // Alternatives must follow the bitrate directly: in "a?kbps=5000&latency=80&alt=b,2000" the next
  // key is not alt, so only a is taken. The first stream counts towards the capacity.
  while (streams.size() < capacity && address_text::consume(rest, "&alt=")) {
    std::optional<channel_entry> alternative = parse_alternative(rest);
    if (!alternative) return std::nullopt;
    streams.push_back(std::move(*alternative));
    rest = from_next_ampersand(rest);
  }
  return streams;
}

}  // namespace ulvo
