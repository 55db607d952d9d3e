#include <gmock/gmock.h>

#include <vector>

#include "sources/native/release_progress.h"

namespace ulvo::testing {
namespace {

using ::testing::ElementsAre;

std::vector<std::uint32_t> sent_under(release_progress& progress, const std::vector<std::uint32_t>& numbers) {
  std::vector<std::uint32_t> sent;
  for (const std::uint32_t number : numbers) {
    sent.push_back(progress.output_sequence(number));
    progress.note_piece(number);
  }
  return sent;
}

// The segments of a file whose packets carry 16-bit numbers: a range that begins two segments before the numbers wrap,
// with the segment at 65,536 lost for good, and then one that begins again at the file's first segment.
TEST(ReleaseProgress, PlacesTheSegmentsOfAFileAcrossTheWrapOfTheirNumbers) {
  release_progress progress;
  EXPECT_THAT(sent_under(progress, {7, 8}), ElementsAre(0, 1));

  progress.place_from(65'534);
  EXPECT_THAT(sent_under(progress, {65'534, 65'535, 1, 2}), ElementsAre(65'534, 65'535, 65'537, 65'538));
  EXPECT_EQ(progress.last_output_sequence(), 65'538U);

  progress.place_from(0);
  EXPECT_EQ(progress.last_output_sequence(), UINT32_MAX);
  EXPECT_THAT(sent_under(progress, {0, 1}), ElementsAre(0, 1));

  // A live stream's count goes on from what went out before.
  progress.place_from(std::nullopt);
  EXPECT_THAT(sent_under(progress, {40, 41}), ElementsAre(8, 9));
}

// The repair of a segment that the stream has passed goes out under its place, and leaves the latest where it was.
TEST(ReleaseProgress, PlacesTheRepairOfAPassedSegmentBehind) {
  release_progress progress;
  progress.place_from(65'535);
  EXPECT_THAT(sent_under(progress, {65'535, 1, 2}), ElementsAre(65'535, 65'537, 65'538));
  progress.note_packet(2);
  EXPECT_TRUE(progress.is_behind(0));
  EXPECT_THAT(sent_under(progress, {0}), ElementsAre(65'536));
  progress.note_packet(0);
  EXPECT_EQ(progress.last_output_sequence(), 65'538U);
  EXPECT_TRUE(progress.is_behind(1));
  EXPECT_FALSE(progress.is_behind(3));
  EXPECT_THAT(sent_under(progress, {3}), ElementsAre(65'539));
}

}  // namespace
}  // namespace ulvo::testing
