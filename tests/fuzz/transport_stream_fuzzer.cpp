// A transport stream through all that reads or edits one: the tables, the PES and video parsers, the rate estimator,
// the SCTE 35 inserter and the splicer.
#include <algorithm>

#include "fuzz/support/fuzz_target.h"
#include "session/splice/stream_splicer.h"
#include "sources/fixups/scte_inserter.h"
#include "support/manual_clock.h"
#include "ts/packet/crc32_mpeg2.h"
#include "ts/packet/ts_pes.h"
#include "ts/psi/pat_view.h"
#include "ts/psi/scte35.h"
#include "ts/psi/sdt_section.h"
#include "ts/rate/ts_bitrate_estimator.h"
#include "ts/video/h264_sps.h"
#include "ts/video/key_frames.h"
#include "ts/video/video_es_parser.h"

namespace ulvo::fuzz {
namespace {

constexpr std::uint16_t first_stream_pid = 0x100;
constexpr std::size_t packets_per_frame = 2;
constexpr std::size_t frames_per_rendition = 4;
constexpr std::int64_t frame_interval_ms = 40;

// A sender can compute a CRC, which a fuzzer cannot guess. So each section on a table's PID that fits its packet gets
// the right one.
void seal_section(std::uint8_t* packet) {
  constexpr std::size_t length_end = 3;
  constexpr std::uint16_t length_mask = 0x0FFF;
  // A section begins only where a payload unit starts, and a unit that starts a PES packet holds
  // none.
  if (!ts_starts_payload_unit(packet) || ts_starts_video_pes(packet) || ts_starts_audio_pes(packet)) return;

  byte_reader in(ts_pes_bytes(packet));
  // The first payload byte is the pointer field, the number of bytes that lie before the section.
  in.skip(in.u8());
  // The low 12 bits count what follows the first three bytes: a field of 0xB00D gives 3 + 13 = 16
  // bytes.
  const std::size_t size = length_end + (reader_at(in.rest(), 1).u16_be() & length_mask);
  // A size below four would make crc_offset wrap, and a section that runs on into a later packet
  // cannot be sealed here.
  if (size < sizeof(std::uint32_t) || size > in.remaining()) return;

  const byte_span section = ts_pes_bytes(packet).subspan(in.position(), size);
  const std::size_t crc_offset = size - sizeof(std::uint32_t);
  writer_at(section, crc_offset).u32_be(crc32_mpeg2(section.first(crc_offset)));
}

bool completes(psi_table& table, const std::uint8_t* packet) {
  const section_status status = table.put_packet(packet);
  // Without the reset, a table that has overflowed could not start collecting again from later
  // packets.
  if (status == section_status::overflow) table.reset();
  return status == section_status::table_complete;
}

void rebuild(pmt_section& pmt) {
  pmt_section::custom_stream_map streams;
  for (const auto& [pid, entry] : pmt.streams()) {
    entry.find_language();
    pmt_es_stream_type_resolved(entry.bytes());
    streams[pid] = {.output_pid = pid, .language = "eng"};
  }
  if (pmt.set_pcr_pid(first_stream_pid)) pmt.rewrite_stored_crc();
  pmt.prepare_custom_packets(streams, {.pcr_pid = first_stream_pid});
}

void read_tables(const std::vector<ts_packet>& packets) {
  pat_section pat;
  pmt_section pmt(true);
  sdt_section sdt;
  // The three tables live as long as the input, so a section may be put together from several
  // packets.
  for (const ts_packet& packet : packets) {
    if (completes(pat, packet.data())) pat.prepare_custom_packets(pat_section::program_map(pat.programs()));
    if (completes(pmt, packet.data())) rebuild(pmt);
    completes(sdt, packet.data());
  }
}

// Takes a copy, so that a read beyond the packet is seen.
void read_packet(const ts_packet packet) {
  ts_pat_first_pmt_pid(packet.data());
  ts_pat_single_section_pmt_pid(packet.data());
  ts_is_scte35_section_start(packet.data());
  scte35_splice_insert splice;
  ts_parse_scte35_splice_insert(packet.data(), splice);
  ts_starts_h264_idr(packet.data());
  int width = 0;
  int height = 0;
  ts_probe_video_size(packet.data(), width, height);
}

void read_video(byte_view video) {
  // Where no SPS can be parsed, a default one takes its place, so the parsers below run on every
  // input.
  const h264_sps_info sps = h264_parser(video).parse_sps().value_or(h264_sps_info{});
  sei_timecode timecode;
  h264_parse_pic_timing(video, sps.sei_timing, timecode);
  h264_parser(video, &sps.sei_timing, &timecode).get_frame_type(sei_mode::collect);
  hevc_parser(video).get_frame_type(sei_mode::collect);
  mpgv_parser(video).get_frame_type(sei_mode::skip);
  h264_contains_sps(video);
  hevc_contains_sps(video);
}

void play(byte_view stream) {
  testing::manual_clock clock;
  ts_bitrate_estimator estimator;
  std::atomic<data_error> error = data_error::none;
  scte_inserter inserter("fuzzer", error);
  stream_splicer splicer;
  std::optional<std::int64_t> switch_pts;

  byte_reader in(stream);
  for (std::size_t index = 0; !in.empty(); ++index) {
    // A frame is two packets, 2 * 188 = 376 bytes. The last one may be shorter and end within a
    // packet.
    buffer_ptr frame = copy_to_buffer(in.block_at_most(packets_per_frame * ts_packet_size).rest());
    clock.advance_ms(frame_interval_ms);
    estimator.update(frame.bytes(), now_ms());
    inserter.fix_pmt_in_buffer(frame);

    std::uint16_t any_pid = 0;
    // Read before the splicer gets the frame, whose timestamps it may rewrite in place.
    const std::int64_t pts = ts_find_last_pes_timestamp(frame.bytes(), any_pid, true);
    // Frames 0, 4, 8 and so on begin a rendition, the very first included.
    const bool stream_start = index % frames_per_rendition == 0;
    if (stream_start) splicer.begin_rendition();
    splicer.join_video(frame.bytes(), stream_start, switch_pts);
    splicer.fix_live_migration_timestamps(frame.bytes());
    splicer.fix_cc_counters(frame.bytes(), stream_start);
    // Set only after the splicing, so a join sees the timestamp of an earlier frame, and none at
    // all until one has been found.
    if (pts != no_timestamp) switch_pts = pts;
  }
}

}  // namespace

void run(byte_view input) {
  read_video(input);

  // Sealing writes into the packets, while the engine's input must stay unchanged, hence the copy.
  std::vector<std::uint8_t> stream(input.begin(), input.end());
  std::vector<ts_packet> packets;
  for (std::uint8_t* packet : ts_packets(byte_span(stream))) {
    // The packet is sealed in place before it is copied, so both the tables and the later play of
    // the whole stream see the right CRC.
    seal_section(packet);
    std::copy_n(packet, ts_packet_size, packets.emplace_back().begin());
  }
  std::ranges::for_each(packets, read_packet);
  read_tables(packets);
  play(stream);
}

}  // namespace ulvo::fuzz
