// What becomes of the packets of a source that the adaptive switch replaces.
#include <gmock/gmock.h>

#include "session/source_slot.h"
#include "sources/scripted_source.h"

namespace ulvo::testing {
namespace {

using SourceSwitch = scripted_source_test;

// Each packet carries its sequence number as its payload.
std::vector<std::uint32_t> numbers_in(const std::vector<delivery>& deliveries) {
  std::vector<std::uint32_t> numbers;
  for (const delivery& data : deliveries) numbers.push_back(field_reader(data.payload.bytes()).u32());
  return numbers;
}

// A gap given up leaves what had queued behind it to be released a few packets per arrival. A switch to a rendition
// that starts where the old one ends must not take that tail away with the old source.
TEST_F(SourceSwitch, HandsOnAllThatTheOldSourceHasReceived) {
  start(600);
  source_slot slot;
  slot.install(source);

  constexpr std::uint32_t lost = 10;
  const auto gap_given_up = [&] { return std::ranges::count(numbers_in(owner.deliveries), lost + 1) > 0; };
  std::vector<std::uint32_t> received;
  for (std::uint32_t sequence = 1; sequence < 1000 && !gap_given_up(); ++sequence) {
    if (sequence != lost) {
      receive(media(sequence, "00", field_writer().u32(sequence).bytes()));
      received.push_back(sequence);
    }
    pass(5);
  }
  ASSERT_LT(owner.deliveries.size(), received.size() / 2) << "the tail waits behind the gap";

  slot.switch_adaptive_source(std::make_shared<scripted_source>(io, settings), 0);
  EXPECT_THAT(numbers_in(owner.deliveries), ::testing::ElementsAreArray(received));
  EXPECT_TRUE(source->is_stopped());
}

}  // namespace
}  // namespace ulvo::testing
