// What a level notes of what its members let go of as sent, for the group's last check to step over: all where a
// chain was open as the pass began, and otherwise what a member lets go of once a packet of its own came in the output.
#include "failover/packets/released_datagrams.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace ulvo::testing {
namespace {

const std::string member_a = "a";
const std::string member_b = "b";
const std::string member_c = "c";

saved_buffer record_of(const std::string& member, std::uint64_t order) {
  saved_buffer record(member_packet{.raw_data = copy_to_buffer(byte_vector(ts_datagram_size, 0x47))});
  record.source = &member;
  record.arrival_order = order;
  return record;
}

// A step of a pass: a packet of `sent` comes in the output, or `member` lets go of its datagram `order`.
struct step {
  const std::string* sent = nullptr;
  const std::string* member = nullptr;
  std::uint64_t order = 0;
};

struct pass_case {
  const char* name;
  bool chain_open;
  std::vector<step> steps;
  std::vector<std::uint64_t> noted;
};

class ReleasedDatagrams : public ::testing::TestWithParam<pass_case> {};

TEST_P(ReleasedDatagrams, NoteWhatAChainMayGoOnOver) {
  const pass_case& play = GetParam();
  released_datagrams released;
  released.note_all(play.chain_open);
  std::size_t output_size = 0;
  for (const step& each : play.steps) {
    if (each.sent != nullptr) {
      released.sent_from(each.sent);
      ++output_size;
    } else {
      released.at_output(output_size);
      released.note(record_of(*each.member, each.order), false);
    }
  }
  std::vector<std::uint64_t> noted;
  for (const released_datagram& each : released.all()) noted.push_back(each.arrival_order);
  EXPECT_EQ(noted, play.noted);

  released.clear();
  released.note(record_of(member_b, 99), false);
  ASSERT_EQ(released.all().size(), 1U) << "a cleared list notes all";
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ReleasedDatagrams,
    ::testing::Values(
        pass_case{.name = "a_chain_open_notes_all",
                  .chain_open = true,
                  .steps = {{.member = &member_b, .order = 1}, {.sent = &member_a}, {.member = &member_c, .order = 2}},
                  .noted = {1, 2}},
        pass_case{.name = "without_a_chain_only_what_the_sender_lets_go_of_after_its_packet",
                  .chain_open = false,
                  .steps = {{.member = &member_a, .order = 1},
                            {.sent = &member_a},
                            {.member = &member_b, .order = 2},
                            {.member = &member_a, .order = 3},
                            {.sent = nullptr, .member = &member_c, .order = 4}},
                  .noted = {3}},
        pass_case{.name = "a_second_sender_notes_all_from_there",
                  .chain_open = false,
                  .steps = {{.sent = &member_a},
                            {.member = &member_c, .order = 1},
                            {.sent = &member_b},
                            {.member = &member_c, .order = 2},
                            {.member = &member_b, .order = 3}},
                  .noted = {2, 3}}),
    [](const ::testing::TestParamInfo<pass_case>& info) { return std::string(info.param.name); });

// A member's copies of filler sent place it at the last check, chain or none: each is noted with the datagram that it
// copied and where in the output it was let go of; one that names no datagram copied is not.
TEST(ReleasedDatagrams, NoteEveryCopyOfFillerWhereItWasLetGoOf) {
  released_datagrams released;
  released.note_all(false);
  released.at_output(2);
  released.note_copy({.source = &member_b, .arrival_order = 5, .copied_source = &member_a, .copied_order = 7});
  released.note_copy({.source = &member_c, .arrival_order = 6});
  ASSERT_EQ(released.all().size(), 1U);
  EXPECT_EQ(released.all()[0].source, &member_b);
  EXPECT_TRUE(released.all()[0].is_copy_of_filler());
  EXPECT_EQ(released.all()[0].copied_order, 7U);
  EXPECT_EQ(released.all()[0].after_output, 2U);
  released.clear();
  EXPECT_TRUE(released.all().empty());
}

}  // namespace
}  // namespace ulvo::testing
