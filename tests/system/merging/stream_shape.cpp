/*
 * Builds a synthetic transport stream packet by packet. make_stream walks the packet slots in
 * order and picks a table, null, audio, PCR, filler or random video packet for each; a short-lived
 * packet_writer puts down the header, takes the payload and pads the packet when it goes out of
 * scope. Each PID but the null one has its own counter. The draws come from one seeded generator,
 * so adding or moving a draw changes the stream from there on.
 */
#include "system/merging/stream_shape.h"

#include <boost/crc.hpp>

#include <array>
#include <random>

namespace ulvo::testing {
namespace {

constexpr std::uint16_t pat_pid = 0x0000;
constexpr std::uint16_t pmt_pid = 0x1000;
constexpr std::uint16_t video_pid = 0x0100;
constexpr std::uint16_t audio_pid = 0x0101;
constexpr std::uint16_t null_pid = 0x1FFF;
constexpr double pcr_interval_s = 0.03;
constexpr double audio_share = 0.2;
constexpr std::uint32_t shortest_filler_run = 5;
constexpr std::uint32_t longest_filler_run = 35;

// Appends one packet to `out`, which has to outlive it. Only one writer may be open at a time,
// since each takes the current end as its start. The start is kept as an offset because growing
// the vector can move its bytes.
class packet_writer {
 public:
  // Payload only, or with an adaptation field of `field` bytes after its length byte.
  packet_writer(byte_vector& out, std::uint16_t pid, bool unit_start, std::uint8_t counter, bool adaptation)
      : out_(out), start_(out.size()) {
    out_.push_back(0x47);
    out_.push_back(static_cast<std::uint8_t>((unit_start ? 0x40 : 0) | pid >> 8));
    out_.push_back(static_cast<std::uint8_t>(pid));
    out_.push_back(static_cast<std::uint8_t>((adaptation ? 0x30 : 0x10) | (counter & 0xF)));
  }
  // The 0xFF padding alone makes the body of null and filler packets, whose writers get no
  // payload. resize would also cut off what was written beyond 188 bytes.
  ~packet_writer() { out_.resize(start_ + ts_packet_size, 0xFF); }
  packet_writer(const packet_writer&) = delete;
  packet_writer& operator=(const packet_writer&) = delete;

  void u8(std::uint64_t value) { out_.push_back(static_cast<std::uint8_t>(value)); }
  void u16(std::uint64_t value) {
    u8(value >> 8);
    u8(value);
  }
  void u32(std::uint64_t value) {
    u16(value >> 16);
    u16(value);
  }
  std::size_t room() const { return start_ + ts_packet_size - out_.size(); }
  std::size_t size() const { return out_.size() - start_; }

 private:
  byte_vector& out_;
  std::size_t start_;
};

// The CRC of MPEG-2 sections: it starts from all ones, with no bit reflection and no final
// inversion.
std::uint32_t mpeg_crc(byte_view section) {
  boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0, false, false> crc;
  crc.process_bytes(section.data(), section.size());
  return crc.checksum();
}

// The section from its table id to its CRC.
void write_section(packet_writer& out, byte_view section) {
  out.u8(0);  // pointer field
  for (const std::uint8_t byte : section) out.u8(byte);
  out.u32(mpeg_crc(section));
}

// Program 1, its PMT on 0x1000.
const byte_vector pat_section = from_hex("00 B0 0D 0001 C1 00 00 0001 F000");
// PCR and H.264 on 0x100, AAC on 0x101.
const byte_vector pmt_section = from_hex("02 B0 17 0001 C1 00 00 E100 F000 1B E100 F000 0F E101 F000");

}  // namespace

// Masks off the three flag bits above the 13-bit PID. The payload is not looked at.
bool is_null_packet(byte_view packet) { return (packet[1] & 0x1F) == null_pid >> 8 && packet[2] == (null_pid & 0xFF); }

byte_vector make_stream(const stream_shape& shape) {
  const std::uint64_t datagrams =
      shape.bitrate * static_cast<std::uint64_t>(shape.length.count()) / 8'000 / merged_datagram_size;
  const double packet_s = 8.0 * ts_packet_size / static_cast<double>(shape.bitrate);
  std::mt19937_64 random(shape.seed);
  const auto fraction = [&] { return std::uniform_real_distribution<double>(0, 1)(random); };

  byte_vector out;
  out.reserve(datagrams * merged_datagram_size);
  std::array<std::uint8_t, 4> counters{};  // PAT, PMT, video, audio
  double next_pcr_s = 0;
  std::uint32_t filler_left = 0;
  // At 4 Mbit/s there are 379 datagrams a second, so every 37th holds the tables. Below ten a
  // second the division gives 0, and the maximum keeps the remainder below from dividing by it.
  const std::uint64_t table_interval = std::max<std::uint64_t>(datagrams_per_second(shape.bitrate) / 10, 1);
  for (std::uint64_t index = 0; index < datagrams * packets_per_datagram; ++index) {
    const double now_s = static_cast<double>(index) * packet_s;
    const std::uint64_t slot = index % packets_per_datagram;
    // The tables fill a datagram with nulls, so that it comes back byte for byte sixteen tables later.
    if (index / packets_per_datagram % table_interval == 0) {
      if (slot == 0) {
        packet_writer packet(out, pat_pid, true, counters[0]++, false);
        write_section(packet, pat_section);
      } else if (slot == 1) {
        packet_writer packet(out, pmt_pid, true, counters[1]++, false);
        write_section(packet, pmt_section);
      } else {
        packet_writer packet(out, null_pid, false, 0, false);
      }
    } else if (fraction() < shape.null_share) {
      packet_writer packet(out, null_pid, false, 0, false);
    } else if (fraction() < audio_share) {
      packet_writer packet(out, audio_pid, fraction() < 0.1, counters[3]++, false);
      while (packet.room() > 0) packet.u8(random());
    } else if (now_s >= next_pcr_s) {
      // Advances from the time the PCR was due, not from now, so one held up by other packets does
      // not push back those after it.
      next_pcr_s += pcr_interval_s;
      const auto ticks_27mhz = static_cast<std::uint64_t>(now_s * 27'000'000);
      const std::uint64_t base = ticks_27mhz / 300;
      packet_writer packet(out, video_pid, false, counters[2]++, true);
      packet.u8(7);
      packet.u8(0x10);
      packet.u32(base >> 1);
      // The 33-bit base is split: its upper 32 bits went out above, its lowest bit leads here,
      // followed by six reserved ones and the 9-bit remainder. 810,000 ticks give base 2700 and
      // remainder 0, written as 1350 and 0x7E00.
      packet.u16((base & 1) << 15 | 0x7E00 | ticks_27mhz % 300);
      while (packet.room() > 0) packet.u8(random());
    } else if (filler_left > 0 || fraction() < shape.filler_share * 2 / (shortest_filler_run + longest_filler_run)) {
      if (filler_left == 0) {
        // The chance above is the share divided by the mean run of 20 packets: a share of 0.5
        // starts a run once in 40 draws. Nulls, audio and PCRs may fall inside a run without
        // shortening it.
        filler_left = std::uniform_int_distribution<std::uint32_t>(shortest_filler_run, longest_filler_run)(random);
      }
      --filler_left;
      packet_writer packet(out, video_pid, false, counters[2]++, false);
    } else {
      const bool unit_start = fraction() < 0.025;
      packet_writer packet(out, video_pid, unit_start, counters[2]++, false);
      if (unit_start) {
        for (const std::uint8_t byte : {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00}) packet.u8(byte);
      }
      while (packet.room() > 0) packet.u8(random());
    }
  }
  return out;
}

}  // namespace ulvo::testing
