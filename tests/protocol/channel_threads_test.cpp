/*
 * Runs one channel from five threads at once: two send requests, two deliver incoming ones, and
 * one keeps changing the key and SSRC while calling service(). The transport records request ids
 * in a set, so two requests sharing an id would make it smaller than the number sent.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "channel_ends.h"

namespace ulvo::testing {
namespace {

// Notes the id of each request that it sends.
class counting_channel : public sendrecv_logic {
 public:
  explicit counting_channel(asio::io_context& io) : sendrecv_logic(io, true) {}

  std::set<std::uint32_t> ids;

 private:
  bool send(std::span<const buffer_ptr> parts, bool /*synchronous*/) override {
    const auto header = control_header::read(parts.front().bytes());
    const std::lock_guard lock(mutex_);
    // Incoming requests make the channel send replies through here too, and their id 1 must not
    // mix with the channel's own.
    if (!is_reply(header.type)) ids.insert(header.request_id);
    return true;
  }

  bool send_packet(const buffer_ptr& first, const buffer_ptr&, const buffer_ptr&, bool synchronous) override {
    // The header lies in the first part, so the others are not needed.
    return send({&first, 1}, synchronous);
  }

  std::mutex mutex_;
};

TEST(ChannelThreads, RequestsKeepTheirOwnIdsWhileOtherThreadsReceiveAndChangeTheKey) {
  constexpr int rounds = 500;
  asio::io_context io;
  const auto owner = std::make_shared<recording_handler>();
  const auto channel = std::make_shared<counting_channel>(io);
  channel->start(owner);
  {
    const auto repeat = [](auto step) {
      return std::jthread([step] {
        for (int round = 0; round < rounds; ++round) step(round);
      });
    };
    const auto request = [&](int) { channel->send_request(message_of("AA"), control_type::single_request); };
    // Single requests are not cached, so id 1 may repeat and is handled every time.
    const auto receive = [&](int) { channel->handle_new_packet(packet_of("0060 0200 01000000 00000000")); };
    const std::jthread threads[] = {repeat(request), repeat(request), repeat(receive), repeat(receive),
                                    repeat([&](int round) {
                                      // Alternates between a 16-byte key and none.
                                      channel->set_key(seeded_bytes(round % 2 == 0 ? 16 : 0));
                                      channel->set_ssrc(static_cast<std::uint32_t>(round));
                                      channel->service();
                                    })};
  }
  // The threads have joined at the end of the block, so the set is read without the lock.
  EXPECT_EQ(channel->ids.size(), 2U * rounds);
  // recording_handler has no lock of its own, so the channel must not call its owner from two
  // threads at once.
  EXPECT_EQ(owner->requests.size(), 2U * rounds);
}

}  // namespace
}  // namespace ulvo::testing
