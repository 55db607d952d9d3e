// Our parsers against ffprobe on streams that ffmpeg made, and ffprobe on what our writers make.
#include <gmock/gmock.h>

#include <sstream>
#include <string>

#include "support/posix/child_process.h"
#include "ts/packet/ts_pes.h"
#include "ts/packets.h"
#include "ts/psi/pat_section.h"
#include "ts/psi/pmt_section.h"
#include "ts/psi/scte35.h"
#include "ts/psi/sdt_section.h"
#include "ts/video/h264_sps.h"
#include "ts/video/key_frames.h"
#include "ts/video/video_es_parser.h"

namespace ulvo::testing {
namespace {

using strings = std::vector<std::string>;

// The PIDs that ffmpeg's muxer gives by default, with the first stream on 0x100; the encoding
// options used here do not set others.
constexpr std::uint16_t video_pid = 0x100;
constexpr std::uint16_t sdt_pid = 0x11;
constexpr std::uint16_t pmt_pid = 0x1000;

// Splits at white space and knows no quotes, so an option or a value with a space in it would fall
// apart.
strings words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), {}};
}

byte_vector encode(const std::string& options) {
  return bytes_of(run(words("ffmpeg -v error -nostdin " + options + " -f mpegts -")));
}

/// One line for each record, its values separated by commas.
strings probe(const byte_vector& stream, const std::string& options) {
  // Has to live until ffprobe has run, as it holds the file to be read.
  const temporary_folder folder;
  write_file(folder / "probed.ts", stream);
  strings command = words("ffprobe -v error -of csv=p=0 " + options);
  // Added after the split, so that a folder name with a space stays one argument.
  command.push_back(folder / "probed.ts");
  strings lines = words(run(command));
  // Empty fields at the end leave commas behind: "0x100,," becomes "0x100". In a line of commas
  // alone nothing is found, npos + 1 is 0, and the whole line is erased, to be dropped by the next
  // step.
  for (std::string& line : lines) line.erase(line.find_last_not_of(',') + 1);
  std::erase(lines, "");
  return lines;
}

std::string csv(const auto& first, const auto&... rest) {
  std::ostringstream line;
  line << first;
  ((line << ',' << rest), ...);
  return line.str();
}

// Feeds the packets of one PID until the table is complete. FAIL() needs a function that returns
// void and leaves only this one, so the calling test goes on with an incomplete table.
void read_table(const byte_vector& stream, std::uint16_t pid, psi_table& table) {
  for (const std::uint8_t* bytes : ts_packets(byte_view(stream))) {
    if (ts_get_pid(bytes) == pid && table.put_packet(bytes) == section_status::table_complete) return;
  }
  FAIL() << "no table on PID " << pid;
}

struct picture {
  // Points into the stream it was found in, so the stream has to outlive the picture; a copy of
  // the picture may go.
  const std::uint8_t* first_packet;
  pes_timestamps times;
  byte_vector data;
};

// Cuts the video PID into one picture for each PES start, in the order of the stream, which is
// decoding order. The first packet with payload on that PID has to start a PES, since a
// continuation is added to the last picture found.
std::vector<picture> pictures_of(const byte_vector& stream) {
  std::vector<picture> pictures;
  for (const std::uint8_t* bytes : ts_packets(byte_view(stream))) {
    if (ts_get_pid(bytes) != video_pid || !ts_has_payload(bytes)) continue;
    byte_view data = ts_payload(bytes);
    if (ts_starts_video_pes(bytes)) {
      pictures.push_back({bytes, ts_get_pes_timestamps(bytes).value()});
      // Takes the PES header off, so that data holds the elementary stream alone; the packets that
      // follow are added as they are.
      data = pes_payload(data).value().bytes;
    }
    pictures.back().data.insert(pictures.back().data.end(), data.begin(), data.end());
  }
  return pictures;
}

// Compares the timestamps with ffprobe's packets and the picture types with its frames. Packets
// come in decoding order, like pictures_of(), so their order has to match; frames come in
// presentation order, so the types are compared in any order, with the PTS telling which is which.
template <typename Parser>
void expect_same_pictures(const byte_vector& stream) {
  strings times;
  strings types;
  for (const picture& found : pictures_of(stream)) {
    const frame_type type = Parser(found.data).get_frame_type(sei_mode::skip).value();
    // ffprobe gives a dts for every packet here, whereas times.dts is no_timestamp when the header
    // has a PTS alone; hence decoding_time().
    times.push_back(csv(found.times.pts, found.times.decoding_time()));
    // The number of the type picks its letter: 1 and 5 give I, 2 gives P and 3 gives B.
    types.push_back(csv(type == frame_type::key, found.times.pts, "?IPB?I"[static_cast<int>(type)]));
  }
  EXPECT_EQ(times, probe(stream, "-show_entries packet=pts,dts:packet_side_data="));
  EXPECT_THAT(types, ::testing::UnorderedElementsAreArray(
                         probe(stream, "-show_entries frame=key_frame,pts,pict_type:frame_side_data=")));
  // Without B pictures decoding and presentation order would be the same, and a mix-up of PTS and
  // DTS could go unnoticed.
  EXPECT_THAT(types, ::testing::Contains(::testing::EndsWith("B")));
}

// The timestamps start just below 2^32, so that they need all 33 bits.
const std::string small_video =
    "-f lavfi -i testsrc2=size=128x96:rate=25 -frames:v 20 -threads 1 -g 8 -bf 2 -output_ts_offset 47720 ";

TEST(AgainstFfprobe, H264Pictures) {
  // b-adapt=0 keeps the encoder from deciding by content whether to use B pictures. The fixed
  // muxrate makes the muxer fill up with null packets, which pictures_of() has to pass over.
  const byte_vector stream = encode(small_video + "-c:v libx264 -x264-params b-adapt=0 -muxrate 8M -pcr_period 40");
  expect_same_pictures<h264_parser>(stream);

  const std::vector<picture> pictures = pictures_of(stream);
  // The encoder's long first SEI pushes the first slice out of its packet.
  for (std::size_t index = 1; index < pictures.size(); ++index) {
    // -g 8 makes pictures 0, 8 and 16 key pictures, and each of these brings its SPS along, so
    // both functions have to answer alike.
    EXPECT_EQ(ts_starts_h264_idr(pictures[index].first_packet), index % 8 == 0) << index;
    EXPECT_EQ(h264_contains_sps({pictures[index].first_packet, ts_packet_size}), index % 8 == 0) << index;
  }
}

TEST(AgainstFfprobe, HevcPictures) {
  const byte_vector stream = encode(small_video + "-c:v libx265 -x265-params log-level=none:pools=none:b-adapt=0");
  expect_same_pictures<hevc_parser>(stream);
  // The vector is gone after this line, but first_packet points into stream and stays valid.
  EXPECT_TRUE(hevc_contains_sps({pictures_of(stream)[0].first_packet, ts_packet_size}));
  EXPECT_FALSE(hevc_contains_sps({pictures_of(stream)[1].first_packet, ts_packet_size}));
}

TEST(AgainstFfprobe, Mpeg2Pictures) { expect_same_pictures<mpgv_parser>(encode(small_video + "-c:v mpeg2video")); }

TEST(AgainstFfprobe, H264ParameterSets) {
  // None of these heights is a multiple of 16, so the size is right only with the cropping
  // applied: 1080 is coded as 1088. Odd sizes such as 101x75 need 4:4:4, where cropping counts
  // single pixels. The sets also vary the sample aspect ratio, bit depth and interlacing.
  for (const char* options :
       {"size=1920x1080:rate=25 -vf setsar=1 -pix_fmt yuv420p",
        "size=350x284:rate=50 -vf setsar=64/45 -pix_fmt yuv422p10le -flags +ildct",
        "size=101x75:rate=20 -vf setsar=4/3 -pix_fmt yuv444p -b:v 640k -maxrate 640k -bufsize 1M -nal-hrd cbr"}) {
    const byte_vector stream =
        encode(std::string("-f lavfi -i color=") + options + " -frames:v 3 -c:v libx264 -preset superfast -muxrate 2M");
    const picture first = pictures_of(stream).front();
    // Four bytes of start code, the NAL header and one byte of content; the SPS comes next.
    constexpr std::size_t behind_access_unit_delimiter = 6;
    const h264_sps_info sps = h264_parser(first.data).parse_sps(behind_access_unit_delimiter).value();
    // The frame duration is in units of 100 ns: at 25 frames a second it is 400,000, and
    // 10,000,000 / 400,000 gives "25/1", as ffprobe writes it.
    EXPECT_EQ(
        csv(sps.width, sps.height, csv(sps.sar.width) + ':' + csv(sps.sar.height), sps.level_idc,
            csv(10'000'000 / sps.frame_duration_100ns) + "/1", sps.bit_depth_luma),
        probe(stream, "-show_entries stream=width,height,sample_aspect_ratio,level,avg_frame_rate,bits_per_raw_sample")
            .back());
    // Only the third set asks for HRD parameters, which carry the bit rate, and it is also the
    // only one in 4:4:4, so the chroma format tells it apart.
    EXPECT_EQ(sps.bit_rate, sps.chroma_format_idc == 3 ? 640'000 : 0);

    int width = 0;
    int height = 0;
    EXPECT_TRUE(ts_probe_video_size(first.first_packet, width, height));
    EXPECT_EQ(csv(width, height), csv(sps.width, sps.height));
  }
}

/// So many audio tracks that the PMT takes several packets.
byte_vector many_tracks() {
  std::string options = "-f lavfi -i testsrc2=size=64x64 -f lavfi -i sine -t 0.3 -map 0";
  for (int track = 0; track < 40; ++track) options += " -map 1";
  return encode(options +
                " -c:a mp2 -metadata:s:a language=fra -mpegts_service_id 7 -metadata service_name=News"
                " -metadata service_provider=Station");
}

TEST(AgainstFfprobe, ProgramsStreamsAndServices) {
  const byte_vector stream = many_tracks();
  pat_section pat;
  read_table(stream, ts_pat_pid, pat);
  pmt_section pmt(true);
  // The PID of the PMT comes from the PAT, so the PAT has to be read first.
  read_table(stream, pat.get_pmt_pid(0).value(), pmt);
  sdt_section sdt;
  read_table(stream, sdt_pid, sdt);
  // Each audio track takes 5 bytes and a language descriptor of 6. 40 * 11 = 440 is more than the
  // 368 bytes that two packets hold.
  EXPECT_GT(pmt.get_packets().size(), 2U);

  const sdt_service& service = sdt.services().at(pmt.get_program_number());
  EXPECT_EQ(csv(pmt.get_program_number(), pat.programs().at(7), pmt.get_pcr_pid(), service.service_name,
                service.provider_name),
            probe(stream, "-show_entries program=program_num,pmt_pid,pcr_pid:program_tags").front());

  strings streams;
  for (const auto& [pid, entry] : pmt.streams()) {
    std::ostringstream line;
    line << "0x" << std::hex << pid;
    // find_language() gives four bytes, the three letters and the audio type behind them; ffprobe
    // shows the letters alone.
    if (const auto language = entry.find_language()) line << ',' << language->substr(0, 3);
    streams.push_back(line.str());
  }
  strings probed = probe(stream, "-show_entries stream=id:stream_tags=language:stream_side_data=");
  probed.erase(probed.begin(), probed.end() - std::ssize(streams));  // The program lists them first.
  EXPECT_EQ(streams, probed);
}

TEST(AgainstFfprobe, AcceptsARebuiltPmtAndACue) {
  constexpr std::uint16_t kept_audio_pid = 0x102;
  constexpr std::uint16_t cue_pid = 0x20;
  const byte_vector stream = many_tracks();
  pmt_section pmt(true);
  read_table(stream, pmt_pid, pmt);
  pmt.add_pid_mapping(cue_pid, stream_type_scte35);
  // The video keeps its PID, and one audio track keeps its PID but changes from "fra" to "eng".
  // The other 39 tracks are not named and so are left out; the cue PID was added above and needs
  // no entry.
  ASSERT_EQ(pmt.prepare_custom_packets({{video_pid, {video_pid}}, {kept_audio_pid, {kept_audio_pid, "eng"}}}),
            rebuild_status::built);

  byte_vector rewritten;
  unsigned pmt_cc = 0;
  for (const std::uint8_t* bytes : ts_packets(byte_view(stream))) {
    const std::uint16_t pid = ts_get_pid(bytes);
    // The first packet of each PMT is replaced by the rebuilt one, which fits in a single packet.
    // The other packets of the old PMT fall into the branch below, as 0x1000 is above the video
    // PID, and go with the dropped audio and the null packets. PAT and SDT lie below 0x100 and
    // stay.
    if (pid == pmt_pid && ts_get_payload_unit_start(bytes)) {
      // The new PMT takes one packet each time, so its counter rises by one for each repetition,
      // not by the number of packets the old one had.
      ts_set_counters(pmt.get_packets(), pmt_cc++);
      bytes = pmt.get_packets()[0].data();
    } else if (pid > video_pid && pid != kept_audio_pid) {
      continue;
    }
    rewritten.insert(rewritten.end(), bytes, bytes + ts_packet_size);
  }
  byte_vector cue(ts_packet_size);
  std::uint8_t cue_cc = 0;
  ts_make_splice_insert_packet({.splice_event_id = 1, .break_duration = 90'000}, cue_pid, cue.data(), cue_cc);
  rewritten = rewritten + cue;

  // The program lists its streams first, without their tags. codec_tag is the stream_type.
  EXPECT_EQ(
      probe(rewritten, "-show_entries stream=codec_tag,id:stream_tags=language"),
      (strings{"0x0002,0x100", "0x0003,0x102", "0x0086,0x20", "0x0002,0x100", "0x0003,0x102,eng", "0x0086,0x20"}));
}

}  // namespace
}  // namespace ulvo::testing
