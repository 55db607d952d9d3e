// The PMT fix, the insertion of cues and PID mapping. ffmpeg makes the streams and ffprobe reads the result.
#include <gmock/gmock.h>

#include <map>

#include "sources/scripted_source.h"
#include "support/fixtures.h"
#include "support/posix/child_process.h"
#include "ts/packet/ts_header.h"

namespace ulvo::testing {
namespace {

using ::testing::HasSubstr;

// A splice_null command, without its CRC.
constexpr std::string_view cue = "/DARAAAAAAAAAP/wAAAAAA==";

class Fixups : public scripted_source_test {
 protected:
  Fixups() { settings.pmt_fix_enabled = true; }

  // One video stream, and audio streams that take eleven bytes of the PMT each.
  byte_vector stream_with(int audio_streams) {
    std::vector<std::string> command{"ffmpeg", "-v", "error", "-i", clip_path(), "-t", "0.5", "-map", "0:v"};
    for (int i = 0; i < audio_streams; ++i) command.insert(command.end(), {"-map", "0:a"});
    // Streams are copied, not encoded again.
    command.insert(command.end(), {"-c", "copy", "-metadata:s:a", "language=eng", "-f", "mpegts", "-"});
    return bytes_of(run(command));
  }

  void feed(byte_view stream) {
    for (byte_reader in(stream); !in.empty();)
      receive(media(0, "00", in.bytes(std::min(in.remaining(), ts_datagram_size))));
  }

  // One line for each stream of the program.
  std::string probe(byte_view stream) {
    write_file(folder / "out.ts", stream);
    return run({"ffprobe", "-v", "error", "-show_entries", "program_stream=codec_tag,id", "-of", "csv=p=0",
                folder / "out.ts"});
  }

  temporary_folder folder;
};

::testing::AssertionResult is_continuous(byte_view stream) {
  // The last continuity counter for each PID. The first packet of a PID is only recorded; after
  // that the counter must go up by one and wrap from 15 to 0.
  std::map<std::uint16_t, int> last;
  for (const std::uint8_t* packet : ts_packets(stream)) {
    const std::uint16_t pid = ts_get_pid(packet);
    // Null packets and packets without payload do not advance the counter, so counting them would
    // report false gaps.
    if (pid == ts_null_pid || !ts_has_payload(packet)) continue;
    if (last.contains(pid) && ts_get_cc(packet) != (last[pid] + 1) % 16) return ::testing::AssertionFailure() << pid;
    last[pid] = ts_get_cc(packet);
  }
  return ::testing::AssertionSuccess();
}

std::ptrdiff_t packets_on(std::uint16_t pid, byte_view stream) {
  return std::ranges::count(ts_packets(stream), pid, ts_get_pid);
}

TEST_F(Fixups, AddACueStreamToAShortOrLongPmtAndLeaveOneThatHasIt) {
  // With 15 audio streams the PMT takes two packets; with 14 it does so only once the new stream is added.
  for (const int audio_streams : {1, 14, 15}) {
    SCOPED_TRACE(audio_streams);
    const byte_vector input = stream_with(audio_streams);
    const std::string listed = probe(input);

    byte_vector output = input;
    // The second pass feeds in the result of the first, which already has the cue stream. It must
    // be left as it is, so the expected number of streams is the same in both passes.
    for (int pass = 0; pass < 2; ++pass) {
      owner.deliveries.clear();
      start();
      // No PMT has been seen yet, so there is no program to put a cue into.
      EXPECT_FALSE(source->add_scte(cue));
      // Rounded down to a multiple of 188, so that the cut never goes through a TS packet.
      const std::size_t half = output.size() / 2 / 188 * 188;
      feed(byte_view(output).first(half));
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(source->add_scte(cue));
      feed(byte_view(output).subspan(half));
      source->stop();

      output = owner.stream();
      const std::string probed = probe(output);
      EXPECT_THAT(probed, HasSubstr("0x0086,0x20"));
      // The probe prints two hexadecimal numbers for a stream, so two more x mean exactly one
      // stream added.
      EXPECT_EQ(std::ranges::count(probed, 'x'), std::ranges::count(listed, 'x') + 2) << probed;
      // PID 32 is the 0x20 found above. Each cue takes one packet, and the second pass keeps the
      // ten of the first, which makes 20.
      EXPECT_EQ(packets_on(32, output), 10 * (pass + 1));
      EXPECT_TRUE(is_continuous(output));
      for (const delivery& data : owner.deliveries) {
        // Packet and payload are two views of one delivery, the packet with one flag byte in
        // front. Both have to show the changed stream.
        ASSERT_TRUE(same_bytes(data.packet.bytes().subspan(1), data.payload.bytes()));
      }
    }
  }
}

TEST_F(Fixups, RefuseACueThatIsTooLongOrFindsTheQueueFull) {
  start();
  // Cues are refused before the PMT is known, so without this datagram the refusals below would
  // prove nothing.
  feed(byte_view(clip()).first(ts_datagram_size));
  EXPECT_FALSE(source->add_scte(std::string(240, 'A')));
  int queued = 0;
  while (queued < 200 && source->add_scte(cue)) ++queued;
  // No more data comes to carry the cues out, so they stay queued until the queue is full at 100.
  // The bound of 200 ends the loop if it never fills.
  EXPECT_EQ(queued, 100);
}

TEST_F(Fixups, DeliverWhatAPidMapperMakesAndReportItsErrors) {
  struct moving_mapper : pid_mapper {
    pid_map_result map(buffer_ptr& packets) override {
      for (std::uint8_t* packet : ts_packets(packets.bytes())) ts_set_pid(packet, 99);
      return pid_map_result::remapped;
    }
    bool get_info(pid_mapper_info&) override { return true; }
    void set_handler(base_pid_mapper_handler* given) override { handler = given; }
    base_pid_mapper_handler* handler = nullptr;
  };
  // With the PMT fix off, the mapper alone changes the packets.
  settings.pmt_fix_enabled = false;
  start();
  const auto mapper = std::make_shared<moving_mapper>();
  source->set_pid_mapper(mapper);
  feed(byte_view(clip()).first(ts_datagram_size));
  // The first byte is the flag byte; behind it are the seven packets of a datagram.
  EXPECT_EQ(packets_on(99, owner.deliveries.at(0).packet.bytes().subspan(1)), 7);

  // The handler is null until the source registers itself, which set_pid_mapper() has to do. 0x1AB
  // is 427, and the target 0x8001 is shown as Unknown.
  mapper->handler->on_pid_map_error(pid_map_error{11}, 0x1AB, 0x8001);
  EXPECT_EQ(source->pid_map_error_text(), "PID 0x01AB (427) mapped to invlalid target PID Unknown");
  mapper->handler->on_pid_map_error(pid_map_error::none, 0, 0);
  EXPECT_EQ(source->pid_map_error_text(), "");
  // Clearing the mapping error empties the text but leaves the error code standing.
  EXPECT_EQ(source->get_error_code(), data_error::bad_pid_mapping);
}

}  // namespace
}  // namespace ulvo::testing
