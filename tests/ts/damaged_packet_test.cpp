// Every function that takes a single packet, on packets whose offsets and lengths point anywhere.
// AddressSanitizer is the judge.
#include <gtest/gtest.h>

#include <random>

#include "packets.h"
#include "ts/packet/crc32_mpeg2.h"
#include "ts/packet/pes_writer.h"
#include "ts/packet/ts_pes.h"
#include "ts/psi/pat_view.h"
#include "ts/psi/pmt_section.h"
#include "ts/psi/scte35.h"
#include "ts/psi/section_in_packet.h"
#include "ts/video/key_frames.h"

namespace ulvo::testing {
namespace {

// Drops every result: a call passes by coming back without touching a byte outside the packet.
// Nothing is checked in between, so the outer functions have to take whatever the nested ones give
// for a packet that lacks the part asked for.
void read_everything(const std::uint8_t* bytes) {
  ts_get_pcr(bytes);
  ts_af_find_ebp_marker(ts_adaptation_field(bytes));
  ts_packet_fingerprint(bytes);
  ts_get_pes_timestamps(bytes);
  ts_pes_optional_header_offset(bytes);
  pes_payload(ts_pes_bytes(bytes));
  ts_section_crc(bytes);
  ts_pat_first_pmt_pid(bytes);
  ts_pat_single_section_pmt_pid(bytes);
  pmt_reader(ts_section_start(bytes), true).crc();
  ts_is_scte35_section_start(bytes);
  scte35_splice_insert splice;
  ts_parse_scte35_splice_insert(bytes, splice);
  ts_starts_h264_idr(bytes);
  int size = 0;
  ts_probe_video_size(bytes, size, size);

  // The table is asked and edited even when put_packet() has refused the packet.
  pmt_section table(true);
  table.put_packet(bytes);
  table.get_pcr_pid();
  table.set_pcr_pid(1);
  table.rewrite_stored_crc();
}

// Changes the packet in place, each call working on what the one before it left, so it has to run
// after read_everything(), which should see the packet as it was built.
void edit_everything(std::uint8_t* bytes) {
  pmt_keep_streams(bytes, {0x102});
  pmt_append_es(pmt_writer(ts_section_start(bytes)), 0x20, 0x86);
  ts_section_update_crc(bytes);
  pes_write_dts(pes_header_view{ts_pes_bytes(bytes)}.optional_header(), 1);
  ts_af_remove_pcr(ts_adaptation_field(bytes));
  ts_af_fill_stuffing(ts_adaptation_field(bytes));
}

TEST(DamagedPackets, AreNeverReadOrWrittenOutside) {
  const byte_vector pointer_field{0};
  const byte_vector payloads[] = {
      pointer_field + sealed("00 B000 0001 C1 00 00 0000 E010 0001 E100"),
      pointer_field + sealed("02 B000 0001 C1 00 00 E101 F000 1B E101 F000 0F E102 F003 520101"),
      pointer_field + sealed("FC 3000 00 0000000000 00 FFFFFF 05 00000001 7F EF FF7369C02E FE0052CCF5 1234"),
      from_hex("000001E0 0000 80C0 0A 3100010009 1100010007 00000001 67 42001F DA014016E4 00000001 65 88"),
  };
  std::mt19937 random(1);
  for (const byte_vector& payload : payloads) {
    for (int field_length = 0; field_length <= 255; ++field_length) {
      // The first 0x1E is the flags byte and announces a PCR, an OPCR, a splice countdown and
      // private data, too much for a short field. At most 183 bytes fit behind the length byte;
      // from 184 on the length points past the packet, and stuffed() cuts off the rest.
      const byte_vector field = byte_vector{std::uint8_t(field_length)} + byte_vector(field_length, 0x1E);
      for (int changes = 0; changes < 8; ++changes) {
        byte_vector changed = payload;
        // Overwrites 0, 0, 1, 1, 2, 2, 3 and 3 bytes over the eight rounds, so the first two run
        // on the intact payload.
        for (int i = 0; i < changes / 2; ++i) changed[random() % changed.size()] = std::uint8_t(random());
        byte_vector bytes = stuffed(from_hex("47410030") + field + changed);
        read_everything(bytes.data());
        edit_everything(bytes.data());
      }
    }
  }
  read_everything(nullptr);
  edit_everything(nullptr);
}

}  // namespace
}  // namespace ulvo::testing
