/*
 * Drives a push source that one or two links share, from a test sender to a rig on loopback. Each
 * case builds its settings with the fixture, starts a sender and then turns the rig until a
 * condition holds. The rig's worker has no thread of its own, so the receiving side gets no
 * further between those turns. What comes out is compared with the clip that went in, and the link
 * history and the owner's errors show how links come and go.
 */
#include <gmock/gmock.h>

#include "push_rig.h"
#include "sources/push/bonded_link.h"
#include "sources/push/bonded_source.h"
#include "support/manual_clock.h"
#include "support/sender/control_messages.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class Bonding : public ::testing::Test {
 protected:
  // The links are known to the receiver by node id and index, so the first is van.0 and the second
  // van.1.
  sender_settings pushing(sender_bonding bonding, std::vector<sender_path> links) const {
    return {.streams = {{.content = content, .bitrate = 4'000'000}},
            .push = sender_push{.target = rig.address(), .node_id = "van", .bonding = bonding, .links = links}};
  }

  // Needs an accepted source: the pointer is dereferenced unchecked, and the cast throws
  // std::bad_cast if the source is not a bonded one.
  push_source_bonded& bonded() const { return dynamic_cast<push_source_bonded&>(*rig.owner.source); }

  // The source is null until the first link is accepted. A count of 0 is therefore met by a source
  // that has lost its links, not by a rig that nobody has reached yet.
  [[nodiscard]] bool run_until_links(std::size_t count) {
    return rig.run_until([&] { return rig.owner.source && rig.owner.source->get_links().size() == count; });
  }

  const byte_vector content = clip();
  push_rig rig{listener_kind::many_peers};
};

// The attempt number is ignored, so a resend of a chosen index is lost as well. With from = 1 the
// indices 1, 5, 9 go missing; a value of 4 or more would drop nothing.
sender_path losing_every_fourth(std::uint64_t from) {
  return {.drop_payload = [from](std::uint64_t index, std::uint32_t) { return index % 4 == from; }};
}

TEST_F(Bonding, LinksWithDisjointLossMakeUpForEachOther) {
  sender_settings settings = pushing(sender_bonding::duplicate, {losing_every_fourth(1), losing_every_fourth(2)});
  // With no resends, a gap on one link can be filled only by the copy on the other. No index
  // leaves both 1 and 2 as its remainder, so one copy of each packet gets through.
  settings.media.retransmit = false;
  const test_sender sender(settings);

  ASSERT_TRUE(rig.run_until_delivered(packets_in(content)));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), content));
}

TEST_F(Bonding, OneLinkAsksForWhatADeadOneWasToCarry) {
  const link_conditions lossy{.loss = 0.05, .delay = 3ms};
  test_sender sender(pushing(sender_bonding::alternate, {both_ways({.delay = 10ms}), both_ways(lossy)}));
  ASSERT_TRUE(rig.run_until_delivered(50));
  // From here link 0 loses everything in both directions. Its share of the alternating packets has
  // to be asked for and resent over link 1, which itself loses 5 percent.
  sender.set_link_path(0, both_ways({.loss = 1}));

  ASSERT_TRUE(rig.run_until_delivered(packets_in(content)));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), content));
}

TEST_F(Bonding, SumsTheLinksReportsAndTellsTheSenderAboutEachLink) {
  sender_settings settings =
      pushing(sender_bonding::duplicate, {both_ways({.delay = 20ms}), both_ways({.delay = 5ms})});
  // Looping keeps packets flowing for as long as the reports of both links take.
  settings.streams.front().loop = true;
  const test_sender sender(settings);
  ASSERT_TRUE(run_until_links(2));

  const auto seen_by = [&](const char* link) { return bonded().find_link(link)->get_remote_statistics()->connection; };
  const auto merged = [&] { return bonded().get_remote_statistics()->connection; };
  // Both links must exist before this, as the lambdas dereference what find_link returns. The
  // worker does not turn between the reads, so the sum is compared with its parts at one moment.
  ASSERT_TRUE(rig.run_until([&] {
    return seen_by("van.0").packets > 0 && seen_by("van.1").packets > 0 &&
           merged().packets == seen_by("van.0").packets + seen_by("van.1").packets;
  }));
  // The merged round trip is that of the quicker link, with a delay of 5 ms against 20 ms, not a
  // sum or a mean.
  EXPECT_EQ(merged().rtt_ms, seen_by("van.1").rtt_ms);
  EXPECT_LT(merged().rtt_ms, seen_by("van.0").rtt_ms);

  for (const char* link : {"van.0", "van.1"}) {
    // The search gives an empty range when the name is absent, so one recorded keep-alive that
    // carries the link's name is enough.
    EXPECT_TRUE(std::ranges::any_of(sender.record().requests, [&](const seen_message& request) {
      return request.id == sender_message::link_keep_alive &&
             !std::ranges::search(request.body, bytes_of(link)).empty();
    })) << link;
  }
}

TEST_F(Bonding, LastsAsLongAsAnyLink) {
  test_sender sender(pushing(sender_bonding::duplicate, {{}, {}}));
  ASSERT_TRUE(rig.run_until_delivered(1));
  // The bonded source is not accepted as a link of itself.
  EXPECT_FALSE(bonded().add_link(rig.owner.source));

  // Losing one of two links shows up in the history alone. Had the owner been told of an error,
  // the run_until_delivered below would return false.
  sender.disconnect_link(0, static_cast<std::uint32_t>(data_error::network));
  ASSERT_TRUE(run_until_links(1));
  const bonding_info history = bonded().get_bonding_info();
  EXPECT_TRUE(!history.at("van.0").active && history.at("van.0").disconnects == 1);
  EXPECT_TRUE(history.at("van.1").active && history.at("van.1").disconnects == 0);
  ASSERT_TRUE(rig.run_until_delivered(packets_in(content)));
  EXPECT_TRUE(same_bytes(rig.owner.stream(), content));

  sender.disconnect_link(1, static_cast<std::uint32_t>(data_error::stopped));
  ASSERT_TRUE(run_until_links(0));
  // The owner hears one error, when the last link goes, and it is that link's reason rather than
  // the earlier network error.
  EXPECT_THAT(rig.owner.errors, ElementsAre(data_error::stopped));
}

TEST_F(Bonding, ALinkThatComesAgainReplacesItsOldSelf) {
  const test_sender first(pushing(sender_bonding::duplicate, {{}}));
  ASSERT_TRUE(run_until_links(1));
  // Taken before the second sender starts, because the wait below recognises the new link by its
  // differing pointer.
  const auto old_link = bonded().find_link("van.0");

  sender_settings again = pushing(sender_bonding::duplicate, {{}});
  again.push->message_id = sender_message::bonded_link;
  const test_sender second(again);
  ASSERT_TRUE(rig.run_until([&] { return bonded().find_link("van.0") != old_link; }));
  EXPECT_EQ(bonded().get_links().size(), 1U);
  EXPECT_EQ(old_link->get_status(), connection_state::offline);
  const bonded_link_status status = bonded().get_bonding_info().at("van.0");
  // The history is kept by link name, so it adds up both connections: two connects, and one
  // disconnect for the link that was replaced.
  EXPECT_TRUE(status.active && status.connects == 2 && status.disconnects == 1);
}

TEST_F(Bonding, WaitsForAReconnectingSenderUntilTheTimeOut) {
  manual_clock clock;
  test_sender sender(pushing(sender_bonding::duplicate, {{}}));
  ASSERT_TRUE(rig.run_until_seen(sender, [](const sender_record& seen) { return !seen.push_replies.empty(); }));
  sender.disconnect_link(0, static_cast<std::uint32_t>(data_error::reconnected));
  // After this reason the source stays without links and reports no error yet.
  ASSERT_TRUE(run_until_links(0));

  // Exactly 10'000 ms is still within the limit, and one more millisecond ends the wait. The clock
  // moves only by these calls, and the status check is made by hand.
  clock.advance_ms(10'000);
  bonded().check_connection_status();
  EXPECT_TRUE(rig.owner.errors.empty());
  clock.advance_ms(1);
  bonded().check_connection_status();
  EXPECT_THAT(rig.owner.errors, ElementsAre(data_error::timeout));
}

TEST_F(Bonding, ALinkTakesOnlyItsOwnPacketsAndNoMessageAboutTheStream) {
  sender_settings settings = pushing(sender_bonding::duplicate, {{}});
  // The sender lets no media out, so what is delivered below comes from the packets built here.
  settings.media.payload_limit = 0;
  const test_sender sender(settings);
  ASSERT_TRUE(run_until_links(1));
  const auto link = std::static_pointer_cast<push_source_bonded_link>(bonded().get_links().front());
  // Puts a header of 1 + 1 + 2 + 4 + 2 + 2 = 12 bytes before the inner bytes.
  const auto wrapped = [](char type, std::uint32_t ssrc, std::uint16_t sequence, const octets& inner) {
    return field_writer().u8(0).u8(type).u16(sequence).u32(90'000).u16(ssrc).u16(0).raw(inner).bytes();
  };
  // Nests two headers: the outer one carries the type and ssrc under test, the inner one is the
  // same each time. The mark is the byte that shows up in the stream if the packet is taken.
  const auto data = [&](char type, std::uint32_t ssrc, std::uint8_t mark) {
    return wrapped(type, ssrc, 0, wrapped('p', 0x4242, 0, {0x04, mark}));
  };

  // The first has another type, the second an ssrc that is one too high, and the third fits. A
  // stream of just 3 shows that marks 1 and 2 were left out.
  link->on_message(copy_to_buffer(data('V', link->get_ssrc(), 1)));
  link->on_message(copy_to_buffer(data('e', link->get_ssrc() + 1, 2)));
  link->on_message(copy_to_buffer(data('f', link->get_ssrc(), 3)));
  ASSERT_TRUE(rig.run_until_delivered(1));
  EXPECT_THAT(rig.owner.stream(), ElementsAre(3));

  const octets header = from_hex("00 60 0100 05000000 00000000");
  const octets custom = field_writer().raw(header).raw(custom_request(1, {1, 2, 3})).bytes();
  // Sent straight to the link, the message is refused. Wrapped as type 'f' below, the same bytes
  // reach the owner.
  EXPECT_EQ(read_message<reply_header>(link->on_orva_message(copy_to_buffer(custom))).status,
            protocol_status::PROTOCOL_NOT_SUPPORTED_ERROR);

  for (const octets& valid : {data('e', link->get_ssrc(), 4), wrapped('f', link->get_ssrc(), 0, custom)}) {
    for_each_damaged(valid, 500, [&](byte_view damaged) { link->on_message(copy_to_buffer(damaged)); });
  }
  // How many damaged copies can still be read is left open, so one arrival of the message
  // suffices.
  EXPECT_THAT(rig.owner.custom_messages, ::testing::Contains(byte_vector{1, 2, 3}));
}

}  // namespace
}  // namespace ulvo::testing
