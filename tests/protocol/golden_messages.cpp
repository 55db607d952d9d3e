/*
 * Pairs protocol records with the exact bytes they must have on the wire, written by hand as hex.
 * table::add turns a pair into a row with two closures: one writes the record, the other reads a
 * packet and writes the result again. The shared constants spell out blocks that recur inside
 * larger messages, and golden_records() fills one table group by group and returns its rows.
 * Numbers are little-endian and sizes are part of the hex, so a changed field usually means
 * changing the size of the message and of the block around it.
 */
#include "golden_messages.h"

#include "protocol/encoding/message_io.h"
#include "protocol/messages/keep_alive.h"
#include "protocol/messages/key_exchange.h"
#include "protocol/messages/multicast.h"
#include "protocol/messages/other_blocks.h"
#include "protocol/messages/other_messages.h"
#include "protocol/messages/peer_record.h"
#include "protocol/messages/pull.h"
#include "protocol/messages/push.h"
#include "protocol/messages/stream_blocks.h"
#include "protocol/messages/stream_control.h"
#include "protocol/messages/stream_update.h"

namespace ulvo::testing {
namespace {

using enum message_id;
using enum protocol_status;

// Members differ from their defaults and from their neighbours, so that a field lost or swapped shows.
class table {
 public:
  // The hex must match the given form: basic leaves out the trailing fields that extended adds,
  // and the size in the record shrinks with them.
  template <class Record>
  void add(std::string name, const Record& record, const std::string& hex, record_form form = record_form::extended) {
    // Captures the form by value because the closures below copy this one and outlive the call.
    const auto write = [form](const Record& value, byte_span room) {
      return form == record_form::basic ? write_records(room, basic_form{value}) : write_records(room, value);
    };
    rows.push_back(
        {.name = std::move(name),
         .bytes = from_hex(hex),
         .write = [=](byte_span room) { return write(record, room); },
         .relay = [=](byte_view packet, byte_span room) { return write(read_message<Record>(packet), room); }});
  }

  std::vector<golden_record> rows;
};

// Fills a fixed-width text field with zeros up to width bytes. The hex must have no spaces, which
// would count as digits and leave the field short, and must not be longer than the field, or the
// unsigned subtraction wraps around.
std::string padded(const std::string& hex, std::size_t width) { return hex + std::string(2 * width - hex.size(), '0'); }

// These strings are built at run time, so golden_records() must not be called while another file's
// globals are being initialised.
const std::string magic = "1E114ABF";
// A block starts with a size byte that counts itself: 1 + 1 + 1 + 1 + 4 = 8. The last field begins
// with 28AE, the same two bytes that follow the id in many message headers below.
const std::string our_version = "08 01 10 05 28AE0000";
// Variable text has a two-byte length in front, here 4, and no terminator.
const std::string our_brand = "0400 556C766F";

// Identifiers take 128 bytes however short the text is, so each adds 128 to a message's size.
const node_guid node{"N"};
const std::string node_hex = padded("4E", 128);
const session_guid session{"S"};
const std::string session_hex = padded("53", 128);

const version_info version{2, 3, 4, 5};
const std::string version_hex = "08 02 03 04 05000000";
const param_block params{.latency_ms = 3000, .fec_request = 1, .first_qos_value = 2, .fec_block_ms = 4};
// 0x16 is 22 bytes: 1 + 4 + 4 + 1 + 4 + 4 + 4. The latency 3000 is 0xBB8, hence B80B0000, and the
// FFFFFFFF is a value that params leaves unset.
const std::string params_hex = "16 0A000000 B80B0000 01 02000000 FFFFFFFF 04000000";
const fec_settings fec{.enable = true, .adaptive = true, .overhead_percent = 25, .block_ms = 200};
// The byte 03 is 02, also present in the default block, plus one bit for adaptive. 25 and 200
// appear as 19 and C8.
const std::string fec_hex = "0C 01 19000000 C8000000 03 54";
const std::string default_fec_hex = "0C 00 00000000 1E000000 02 54";

void add_headers_and_blocks(table& t) {
  // The id decides the header's length: this one has 12 bytes, while the next carries two more
  // after the id and so has size 0E.
  t.add("pause", message_header{V2_PAUSE}, magic + "0C000000 68000000");
  t.add("p2p status", message_header{V2_P2P_STATUS}, magic + "0E000000 DD000000 28AE");
  t.add("status reply", reply_header{V2_P2P_PING, PROTOCOL_BUSY_ERROR}, magic + "10000000 DE000000 05000000");
  t.add("version_info", version_info::current(), our_version);
  t.add("fec_settings", fec, fec_hex);
  t.add("param_block", params, params_hex);

  // The packet rate 0x10203 does not fit its two-byte field, which keeps the low half as 0302; the
  // full value follows at the end as 03020100. In the flags byte 0D, 08 is there even with both
  // flags off, as the next row shows, and the two flags add 05.
  const source_info info{.has_extra = true,
                         .has_content_length = true,
                         .max_bitrate = 1000,
                         .payload_size = 1316,
                         .stream_flags = 7,
                         .wrapped_key = {0xA1, 0xA2},
                         .key_iv = {0xB1},
                         .max_packet_rate = 0x10203};
  t.add("source_info", info, "18 0D 0302 E8030000 24050000 07 0200A1A2 0100B1 03020100");
  // The bitrate exceeds 32 bits and is written as the largest value, FFFFFFFF, instead of being
  // cut to its low bits.
  t.add("source_info, huge",
        source_info{.max_bitrate = 5'264'000'000, .payload_size = 4'000'000, .max_packet_rate = 1316},
        "15 08 2405 FFFFFFFF 00093D00 00 0000 0000 24050000");
  // Without the four-byte packet rate at the end the size drops from 0x15 to 0x11, so the rate
  // survives only in the two-byte field.
  t.add("source_info, basic", source_info{.max_packet_rate = 9}, "11 08 0900 00000000 00000000 00 0000 0000",
        record_form::basic);
  // The two flags share a byte: false and true give 02, so a swap would show as 01.
  t.add("source_extra", source_extra{1, false, true, 2, 3}, "10 0100 02 02000000 0300000000000000");
  t.add("pair_block", pair_block{60, 2}, "09 3C000000 02000000");
  t.add("position_block", position_block{1, 2, 3}, "11 0100000000000000 02000000 03000000");
  t.add("position_block, basic", position_block{1, 2, 3}, "0D 0100000000000000 02000000", record_form::basic);
  t.add("reply_value", reply_value{2}, "05 02000000");
  // The basic form drops the last text, "s". The multicast message further down has the same block
  // in full, with size 09 instead of 06.
  t.add("address_record, basic", address_record{"g", 5000, "s"}, "06 010067 8813", record_form::basic);
  t.add("endpoint_info", endpoint_info{"abc", 2088}, "08 0300616263 2808");
  t.add("accept_info", accept_info{1, "h", 2, 3, true, fec_type_16bit}, "10 0100 010068 02000000 03000000 01 54");
  // 55555 is above 32767, so reading the port as a signed number would show. The type byte is left
  // out, which makes the size 0F.
  t.add("accept_info, basic", accept_info{55555, "h", 2}, "0F 03D9 010068 02000000 00000000 00", record_form::basic);
  // Each list has its own two-byte count, and an empty text still takes its length, 0000.
  t.add("list_block", list_block{{1, 2}, {3}, true, {"a", ""}},
        "19 0200 01000000 02000000 0100 03000000 01 0200 010061 0000");

  // The last value is written twice: its low byte 0C alone, then the whole as 0C0B.
  const media_format format{{1, 2}, {3, 4}, 48000, {5, 6, 7, 8, 9, 10}, 0x0B0C};
  // The size takes two bytes here, unlike the blocks above: 0x36 is 54, of which the nested format
  // block is 26.
  t.add("peer_record", peer_record{"s", {"a", "b", "c"}, 1, 2, format, "d", true, 1001},
        "3600 010073 010061 010062 010063 01000000 FF 02"
        "1A 0100 0200 03000000 04000000 80BB0000 05060708090A 0C 0C0B"
        "010064 01 E9030000");
}

void add_pull_messages(table& t) {
  // 26 bytes: a 14-byte header, the key with its length in 4, and the version block in 8. The
  // reply has a 16-byte header and also carries the brand.
  t.add("key_exchange_msg", key_exchange_msg{.public_key = {1, 2}},
        magic + "1A000000 D4000000 28AE 02000102" + our_version);
  t.add("key_exchange_reply", key_exchange_reply{.public_key = {1}, .wrapped_key = {2}},
        magic + "24000000 D4000000 00000000 010001 010002" + our_brand + our_version);

  // 0x13B is 315 bytes, 256 of them the two identifiers. The three options that are on share the
  // byte 15, one bit each.
  t.add("pull_source_2_msg",
        pull_source_2_msg{.application = this_application,
                          .client_id = node,
                          .session = session,
                          .request_time_ms = 1,
                          .redirect_count = 2,
                          .client_flag = true,
                          .start_option = true,
                          .arq_off = true,
                          .params = params,
                          .stream_name = "tv",
                          .public_key = {9},
                          .local_port = 3,
                          .ssrc = 4},
        magic + "3B010000 D2000000 28AE 07020000" + node_hex + session_hex + "01000000 02 15" + params_hex +
            "02007476 010009 0300 04000000");
  // Block of 45 bytes in which neighbouring numbers differ in width as well as value: 8, 4, 2, 8,
  // 8, 4 and 8 bytes after the two leading bytes.
  t.add("pull_extra_block", pull_extra_block{pull_kind::on_demand, pull_mode::byte_offset, 3, 4, 1420, 5, 6, 7, 8},
        "2D 02 01 0300000000000000 04000000 8C05 0500000000000000 0600000000000000 07000000 0800000000000000");
  // There are two places for FEC settings. The first gets the defaults even though fec is set, and
  // the given settings go into the second, after the latency mode.
  t.add("pull_source_info",
        pull_source_info{.label = "l",
                         .has_tail_block = true,
                         .report_source = true,
                         .unique_id = "u",
                         .ui_id = "i",
                         .brand = "b",
                         .version = version,
                         .latency_mode = 1,
                         .fec = fec,
                         .rendition_kind = 2,
                         .rendition_name = "r",
                         .rendition_index = 3,
                         .sync_value = 4,
                         .mtu = 5},
        "47 01006C" + default_fec_hex + "0A 010075 010069 010062" + version_hex + "01000000" + fec_hex +
            "02000000 010072 03000000 0400000000000000 0500");
  t.add("pull_tail_block", pull_tail_block{pull_mode::resume_position, 1, 1316}, "0C 02 0100000000000000 2405");

  // Status 10 comes before the two bytes 28AE. The flags byte 0D holds three bits, and
  // has_source_info sets one of them without adding a source_info block to these bytes.
  const pull_source_2_reply reply{.header = {V2_CHANGE_SOURCE_2, PROTOCOL_NOT_FOUND},
                                  .ssrc = 1,
                                  .request_time_ms = 2,
                                  .has_source_info = true,
                                  .change_supported = true,
                                  .fec_8bit = true,
                                  .latency_ms = 3,
                                  .public_key = {4},
                                  .application = 5,
                                  .server_text = "t",
                                  .server_flag = true,
                                  .fec_type = fec_type_16bit,
                                  .params = params,
                                  .error = data_error::limit};
  // Starts after the size because the two forms differ in it: the basic message is 34 bytes, and
  // the extended one adds 49 to make 0x53. The shared part must stay the same in both.
  const std::string basic = "D3000000 0A000000 28AE 01000000 02000000 0D 03000000 010004";
  t.add("pull_source_2_reply, basic", reply, magic + "22000000" + basic, record_form::basic);
  t.add("pull_source_2_reply", reply,
        magic + "53000000" + basic + "05000000 010074 01" + our_brand + our_version + "54" + params_hex + "0E000000");
}

void add_push_messages(table& t) {
  t.add("push_source_msg",
        push_source_msg{.header = {V2_MSG_217, 9932},
                        .application = 1,
                        .node_id = node,
                        .session = session,
                        .unsupported_kind = true,
                        .stop_on_drop = true,
                        .params = params,
                        .stream_name = "s",
                        .public_key = {2},
                        .start_value = 3,
                        .text = "t",
                        .has_peer_record = true,
                        .p2p_connected = true,
                        .high_bitrate = true,
                        .fec = fec,
                        .multiplex_count = 4},
        magic + "57010000 D9000000 CC26 01000000" + node_hex + session_hex + "0A" + params_hex +
            "010073 010002 0300 010074 02000000 15" + fec_hex + our_brand + "04000000" + our_version);

  const push_source_reply reply{.node_id = node,
                                .ssrc = 1,
                                .has_accept_info = true,
                                .public_key = {2},
                                .text = "t",
                                .has_extra = true,
                                .fec = fec,
                                .params = params,
                                .mtu = 1400};
  // The two forms again share this text. 154 bytes become 212 when the text, extra flag,
  // application, FEC, brand, version, parameters and MTU are added.
  const std::string basic = "CA000000 00000000 28AE" + node_hex + "01000000 01 010002";
  t.add("push_source_reply, basic", reply, magic + "9A000000" + basic, record_form::basic);
  t.add("push_source_reply", reply,
        magic + "D4000000" + basic + "010074 01 07020000" + fec_hex + our_brand + our_version + params_hex + "7805");

  t.add("p2p_target_msg",
        p2p_target_msg{.port = 1,
                       .host = "h",
                       .ssrc = 2,
                       .latency_ms = 3,
                       .same_host = true,
                       .remote_port = 4,
                       .fec_type = fec_type_16bit,
                       .fec = fec},
        magic + "2B000000 CB000000 28AE 0100 010068 02000000 03000000 02 0400 54" + fec_hex);
}

void add_stream_messages(table& t) {
  t.add("source_update_msg", source_update_msg{.has_source_info = true}, magic + "0F000000 CC000000 28AE 01");
  // Uses bit 02 where the previous row uses 01, so the two flags cannot be mistaken for each
  // other.
  t.add("file_info_update_msg", file_info_update_msg{.has_content_length = true}, magic + "0F000000 D1000000 28AE 02");
  t.add("multiplex_add_msg", multiplex_add_msg{.name = "n", .program_index = 7, .has_peer_record = true},
        magic + "16000000 E7000000 28AE 01006E 07000000 01");
  t.add("last_packet_msg", last_packet_msg{.sequence = 9}, magic + "12000000 F0000000 28AE 09000000");
  t.add("custom_message_msg", custom_message_msg{.type = 1, .data = {2, 3}, .program_index = 4},
        magic + "1A000000 0E010000 28AE 01000000 02000203 04000000");
  // This older layout has fixed 64-byte text fields without lengths: 12 + 64 + 64 + 1 = 141, or
  // 0x8D.
  t.add("repull_source_msg", repull_source_msg{.host = "h", .has_stream = true, .stream_name = "s", .value = 7},
        magic + "8D000000 6E000000" + padded("68", 64) + padded("73", 64) + "07");
  // Without has_stream, the stream name and the value are missing altogether, not sent as zeros,
  // and the size is 12 + 64 = 76.
  t.add("repull_source_msg, host only", repull_source_msg{.host = "h"}, magic + "4C000000 6E000000" + padded("68", 64));

  const auto stopped = data_error::stopped;
  t.add("disconnect_msg", disconnect_msg{.reason = stopped}, magic + "12000000 CE000000 28AE 0D000000");
  // Shares its id with disconnect_msg, so the extra byte and the size, 13 instead of 12, are what
  // tells the two apart.
  t.add("flagged_disconnect_msg", flagged_disconnect_msg{.reason = stopped, .flag = true},
        magic + "13000000 CE000000 28AE 0D000000 01");
  t.add("seek_msg", seek_msg{.mode = seek_mode::hundredths_of_percent, .position = 1, .ssrc = 2},
        magic + "1B000000 CD000000 28AE 03 0100000000000000 02000000");
  t.add("seek_reply", seek_reply{.has_duration = true}, magic + "11000000 CD000000 00000000 01");
  // The flag is lost in the basic form, leaving a bare 16-byte reply header.
  t.add("seek_reply, basic", seek_reply{.has_duration = true}, magic + "10000000 CD000000 00000000",
        record_form::basic);
  // The bitrate is sent twice, in 4 bytes and then in 8. While it fits, both hold 0x2DC6C0.
  t.add("set_bitrate_msg", set_bitrate_msg{.bitrate = 3'000'000},
        magic + "1A000000 CF000000 28AE C0C62D00 C0C62D0000000000");
  // Above 32 bits the short field is capped at FFFFFFFF, and the 8-byte field keeps the exact
  // 0x12A05F200.
  t.add("set_bitrate_msg, huge", set_bitrate_msg{.bitrate = 5'000'000'000},
        magic + "1A000000 CF000000 28AE FFFFFFFF 00F2052A01000000");
  t.add("stop_on_drop_msg", stop_on_drop_msg{.sequence = 9}, magic + "12000000 D0000000 28AE 09000000");
  t.add("play rate", set_playrate_msg{.rate = 0.25F}, magic + "14000000 77000000 0000803E FFFFFFFF");
  // Rates are limited to the range 0 to 1 when written: 2 goes out as 1.0, which is 0x3F800000,
  // and -0.5 as 0.
  t.add("play rate, high", set_playrate_msg{.rate = 2}, magic + "14000000 77000000 0000803F FFFFFFFF");
  t.add("play rate, negative", set_playrate_msg{.rate = -0.5F}, magic + "14000000 77000000 00000000 FFFFFFFF");
  t.add("msg243", msg243{.sync_value = 9}, magic + "16000000 F3000000 28AE 0900000000000000");
  // The name comes last and ends in a zero byte, 6100, instead of having a length directly in
  // front of it.
  t.add("migrate_request_msg",
        migrate_request_msg{.sequence = 9, .smooth = true, .bitrate = 2, .rendition_index = 3, .ssrc = 5, .name = "a"},
        magic + "1F000000 7C000000 09000000 01 02000000 03 0200 04 05000000 6100");
  t.add("migrate_reply", migrate_reply{.interval = 1, .bitrate = 2, .rendition_index = 3},
        magic + "19000000 7C000000 00000000 01000000 02000000 03");

  t.add("config_multicast_msg", config_multicast_msg{.host = "g", .port = 5000},
        magic + "4E000000 73000000" + padded("67", 64) + "8813");
  // Here the address is a nested block with its own size 09, where the message above has a 64-byte
  // host and a bare port.
  t.add("config_multicast_new_msg", config_multicast_new_msg{.address = {"g", 5000, "s"}},
        magic + "17000000 F2000000 28AE 09 010067 8813 010073");
  t.add("stop_multicast_msg", stop_multicast_msg{}, magic + "10000000 76000000");
}

void add_keep_alives(table& t) {
  // Numbered by position within each group, so a counter written in a neighbour's place shows at
  // once.
  const reception_report report{.receive = {.packets = 1,
                                            .bytes = 2,
                                            .lateness_sum = 3,
                                            .skipped = 4,
                                            .duplicates = 5,
                                            .overflow_discards = 6,
                                            .bit_rate = 7,
                                            .packet_rate = 8,
                                            .jitter_ms = 9,
                                            .peak_gap = 10,
                                            .latency_ms = 11,
                                            .transit_percentile_ms = 12,
                                            .clock_drift = -2,
                                            .update_time_90khz = 13},
                                .recovery = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
                                .fec = {1, 2, 3, 4},
                                .flow = 0xFF,
                                .stream_time = 5,
                                .last_good_sequence = 6};
  // Three blocks of 0x57, 0x4D and 0x19 bytes, then 9 bytes for flow, stream time and sequence: 87
  // + 77 + 25 + 9 = 198, which each message below adds to its size. The zero word after the bit
  // rate 07 belongs to no value set above.
  const std::string report_hex =
      "57 0100000000000000 0200000000000000 0300000000000000 0400000000000000 0500000000000000 0600000000000000"
      "   07000000 00000000 08000000 09000000 0A000000 0B000000 0C000000 FEFF 0D00000000000000"
      "4D 0100000000000000 02000000 03000000 0400000000000000 0500000000000000 0600000000000000 0700000000000000"
      "   0800000000000000 0900000000000000 0A000000 0B00000000000000"
      "19 0100000000000000 02000000 03000000 0400000000000000"
      "FF 05000000 06000000";

  // An entry packs the pid above a 19-bit count: 17 shifted left by 19 plus 5 is 0x00880005. The
  // count 600'000 exceeds 19 bits and is capped at 0x7FFFF, which with pid 0x1FFF makes FFFFFFFF.
  // Pid 17 is written first although it is listed second.
  t.add("keep_alive_2_msg", keep_alive_2_msg{.report = report, .pid_counts = {{{0x1FFF, 600'000}, {17, 5}}, 7}},
        magic + "E1000000 C8000000 28AE" + report_hex + "07000000 02 05008800 FFFFFFFF");
  // Without pid counts the value before them is FFFFFFFF and the list is a single zero count,
  // giving 14 + 198 + 5 = 217 bytes.
  t.add("p2p keep-alive", keep_alive_2_msg{.header = {V2_P2P_KEEP_ALIVE}, .report = report},
        magic + "D9000000 DC000000 28AE" + report_hex + "FFFFFFFF 00");
  t.add("alt_keep_alive_msg", alt_keep_alive_msg{.report = report, .link_name = "l"},
        magic + "D7000000 E9000000 28AE" + report_hex + "01006C");
  // The reply is 152 bytes: a 16-byte header, blocks of 69, 37 and 17, four single bytes, and 9
  // bytes of pid counts. The counters are 8 bytes wide and the words between them 4, so a wrong
  // width shifts what follows.
  t.add("keep_alive_2_reply",
        keep_alive_2_reply{.connection = {.packets = 1,
                                          .bytes = 2,
                                          .lost = 3,
                                          .bit_rate = 4,
                                          .second_word = 5,
                                          .packet_rate = 6,
                                          .fourth_word = 7,
                                          .rtt_ms = 8,
                                          .further_counters = {9, 10, 11}},
                           .network = {.counters = {1, 2, 3}, .words = {4, 5}, .congestion = 6},
                           .summary = {1, {2, 3}},
                           .server_values = {1, 2, 3, 4},
                           .pid_counts = {{{17, 5}}, 7}},
        magic +
            "98000000 C8000000 00000000"
            "45 0100000000000000 0200000000000000 0300000000000000 04000000 05000000 06000000 07000000 08000000"
            "   0900000000000000 0A00000000000000 0B00000000000000"
            "25 0100000000000000 0200000000000000 0300000000000000 04000000 05000000 06000000"
            "11 0100000000000000 02000000 03000000"
            "01020304 07000000 01 05008800");
}

void add_other_records(table& t) {
  t.add("msg241", msg241{.value = 1}, magic + "18000000 F1000000 28AE" + our_version + "0100");
  // The reply has four bytes of status where the request has 28AE, so the same content is two
  // bytes longer.
  t.add("msg241_reply", msg241_reply{.value = 1}, magic + "1A000000 F1000000 00000000" + our_version + "0100");
  t.add("msg250", msg250{.value = 1}, magic + "10000000 FA000000 28AE 0100");
  t.add("msg250_reply", msg250_reply{.value = 1}, magic + "12000000 FA000000 00000000 0100");
  // The list at the end has a four-byte count, 01000000, unlike the two-byte counts in the next
  // message.
  t.add("msg600", msg600{{V2_MSG_600}, node, 1, 2, {3, 4}, "t", {5, 6, 7}, {{{"a", "b"}, 8, 9}}},
        magic + "B5000000 58020000 28AE" + node_hex +
            "01000000 0200000000000000 03000000 04000000 010074 050607 01000000 010061 010062 0800 09");
  // Nests a list within a list: the outer count 0100, the text "e", then the inner count 0100 with
  // its one entry. The flags false and true share the byte 02.
  t.add("msg601",
        msg601{{V2_MSG_601},
               node,
               {1, 2},
               {"a", "b"},
               {3, 4},
               {5, 6, 7, 8},
               {9, 10, 11, 12},
               false,
               true,
               {{1, "c", 2, "d", 3}},
               {{"e", {{"f", 4}}}},
               {13, 14}},
        magic + "E4000000 59020000 28AE" + node_hex +
            "01000000 02000000 010061 010062 0300 0400"
            "0500000000000000 0600000000000000 0700000000000000 0800000000000000 090A0B0C 02"
            "0100 01000000 010063 0200 010064 03   0100 010065 0100 010066 04000000   0D0E");
  t.add("msg602", msg602{.id = node}, magic + "8E000000 5A020000 28AE" + node_hex);
  // The two identifiers hold different letters, 4E and 4F, so exchanging them would show.
  t.add("msg603", msg603{{V2_MSG_603}, node, node_guid{"O"}, "a", 1, "b", true},
        magic + "17010000 5B020000 28AE" + node_hex + padded("4F", 128) + "010061 0100 010062 01");
  t.add("msg605", msg605{.id = node, .text = "a"}, magic + "91000000 5D020000 28AE" + node_hex + "010061");
  t.add("msg606", msg606{.id = node, .text = "a", .value = 2, .flag = true},
        magic + "96000000 5E020000 28AE" + node_hex + "010061 02000000 01");
  t.add("msg701", msg701{.id = node, .texts = {"a", "b"}},
        magic + "94000000 BD020000 28AE" + node_hex + "010061 010062");
  // The count of entries is one byte here.
  t.add("reflector_config_reply", reflector_config_reply{.name = "n", .entries = {{"a", 2}}},
        magic + "19000000 BF020000 00000000 01006E 01 010061 0200");

  // Both figures are too large for their older, narrower fields. The first keeps its low 16 bits,
  // 0302, while the second is capped at FFFFFFFF; both follow later in full width.
  const widened_figures figures{0x10203, 0x1'0000'0004};
  t.add("compat_block_a", compat_block_a{figures, 1, 2, 3, true},
        "24 0302 FFFFFFFF 01000000 0200000000000000 03000000 01 03020100 0400000001000000");
  // The wide copies are apart here: the second one comes after the pair 3 and 4, whereas the block
  // above has it directly behind the first.
  t.add("compat_block_b", compat_block_b{1, figures, 2, false, true, {3, 4}},
        "30 0100000000000000 0302 FFFFFFFF 02000000 02 03020100 0300000000000000 0400000000000000 0400000001000000");
  t.add("counter_block", counter_block{1}, "09 0100000000000000");
  // The size field takes four bytes and counts itself: 4 + 4 + 1 + 3 = 12.
  t.add("data_block", data_block{1, 2, {3}}, "0C000000 01000000 02 010003");
}

}  // namespace

// Builds the table anew on each call and returns a copy of its rows, so the caller may keep or
// change them freely.
std::vector<golden_record> golden_records() {
  table t;
  add_headers_and_blocks(t);
  add_pull_messages(t);
  add_push_messages(t);
  add_stream_messages(t);
  add_keep_alives(t);
  add_other_records(t);
  return t.rows;
}

}  // namespace ulvo::testing
