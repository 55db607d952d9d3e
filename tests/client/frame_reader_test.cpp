/*
 * Checks how a reader turns a sequence of frames into reads of any size and reports gaps and the
 * end of the stream. The fixture is itself the frame source: tests queue frames, the reader
 * fetches them through get_frame, and read() condenses the result into a short string.
 */
#include "client/core/frame_reader.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/bytes.h"

namespace ulvo::testing {
namespace {

class FrameReader : public ::testing::Test, public frame_source {
 protected:
  void queue(std::string_view text, output_frame frame = {}) {
    frame.buffer = copy_to_buffer(bytes_of(text));
    frames_.push_back(std::move(frame));
  }

  output_frame get_frame(bool /*adaptive*/) override {
    // A frame without a buffer tells the reader that nothing is ready at the moment.
    if (frames_.empty()) return {};
    output_frame next = std::move(frames_.front());
    frames_.pop_front();
    return next;
  }

  // The bytes, with '!' in front after a discontinuity and '$' behind at the end of the stream.
  std::string read(std::size_t size) {
    byte_vector room(size);
    const std::optional<read_result> result = reader_.read(*this, room, false);
    if (!result) return "not ready";
    return (result->discontinuity ? "!" : "") + std::string(room.begin(), room.begin() + result->size) +
           (result->end_of_stream ? "$" : "");
  }

  static std::string text_of(byte_view bytes) { return {bytes.begin(), bytes.end()}; }

  // The reader is given resume_ by its constructor, so that member has to be declared first.
  std::deque<output_frame> frames_;
  resume_point resume_;
  frame_reader reader_{resume_};
};

TEST_F(FrameReader, JoinsAndSplitsFramesToFitTheRoom) {
  for (const char* text : {"abc", "def", "", "ghi"}) queue(text);
  // No room is not the same as no data: the read succeeds with nothing.
  EXPECT_EQ(read(0), "");
  EXPECT_EQ(read(2), "ab");
  EXPECT_EQ(read(5), "cdefg");
  EXPECT_EQ(read(99), "hi");
  EXPECT_EQ(read(99), "not ready");
}

// The gap of the empty frame passes to "d", which "e" joins at the same bitrate. The end is
// reported only with the last byte, so "f" comes without it and "g" with it.
TEST_F(FrameReader, StopsAtAGapAChangeOfRenditionAndTheEnd) {
  queue("a");
  queue("bc", {.discontinuity = true});
  queue("", {.discontinuity = true});
  queue("d", {.bitrate = 1000});
  queue("e", {.bitrate = 1000});
  queue("fg", {.end_of_file = true, .bitrate = 2000});
  queue("", {.end_of_file = true});
  EXPECT_EQ(read(99), "a");
  EXPECT_EQ(read(1), "!b");
  EXPECT_EQ(read(99), "c");
  EXPECT_EQ(read(99), "!de");
  EXPECT_EQ(read(1), "f");
  EXPECT_EQ(read(99), "g$");
  EXPECT_EQ(read(99), "$");
}

TEST_F(FrameReader, RemembersAGapInFrontOfAnEmptyFrameUntilBytesCome) {
  queue("", {.discontinuity = true});
  EXPECT_EQ(read(99), "not ready");
  // Lending finds no bytes either, and must not use up the remembered gap.
  EXPECT_FALSE(reader_.lend(*this).buffer);
  queue("a");
  EXPECT_EQ(read(99), "!a");
}

TEST_F(FrameReader, LendingAndCopyingTakeTurnsWithoutLosingOrRepeatingAByte) {
  for (const char* text : {"abc", "def", "ghi"}) queue(text);
  EXPECT_EQ(read(1), "a");
  const byte_view lent = reader_.lend(*this).buffer.bytes();
  reader_.drop_unread();
  EXPECT_EQ(text_of(lent), "bc") << "a seek leaves lent bytes alone";
  EXPECT_EQ(read(1), "d");
  // Only "ef", the rest of the frame begun, is dropped; "ghi" is still with the source.
  reader_.drop_unread();
  EXPECT_EQ(read(99), "ghi");
}

}  // namespace
}  // namespace ulvo::testing
