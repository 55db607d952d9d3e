// A pull source on a real socket, with a worker that the test's own thread turns.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "foundation/thread/worker_thread.h"
#include "network/udp/udp_network_simple.h"
#include "recording_owner.h"
#include "sources/pull/pull_source_2.h"
#include "support/wait.h"

namespace ulvo::testing {

// The session id of the rig's pulls is made from this, so finding it in a recorded datagram or in
// the log means that it got out in readable form.
inline constexpr std::string_view rig_password = "open-sesame-4711";

// Set `settings` and `params` first, call create() if the source itself needs preparing, then
// start() or connect(). The worker has no thread of its own, so timers and sockets make progress
// only while one of the run functions turns it.
class pull_rig {
 public:
  pull_rig() {
    worker_->resume();
    settings.source = {.name = "rig", .status_handler = &owner, .fast_service = true, .pid_stats_enabled = true};
    settings.stream_name = "stream";
  }

  ~pull_rig() {
    if (source) source->stop();
    // The exchanged pointer is a temporary that dies at the end of this statement, after which the
    // weak pointer has expired unless someone else still owns the source. The worker is not turned
    // in between, so stop() has to drop such references itself. Without a source, the weak pointer
    // is empty and counts as expired.
    const std::weak_ptr<data_source> watched = std::exchange(source, nullptr);
    EXPECT_TRUE(watched.expired()) << "something still holds the stopped source";
    worker_->stop();
  }

  // Builds the source from `settings` and `params`.
  pull_source_2& create() {
    source = std::make_shared<pull_source_2>(worker_->io_context(), settings);
    source->set_data_handler(&owner);
    source->set_request_params(params);
    return *source;
  }

  bool start(std::uint16_t port, const std::string& host = "127.0.0.1") {
    // Keeps a source that the test has already created and prepared.
    if (!source) create();
    const auto pool = std::make_shared<chunked_buffer_pool>(
        buffer_pool_settings{.buffer_size = 1452, .buffers_per_chunk = 512, .single_threaded = true});
    return source->start({.network = std::make_shared<UDPNetworkSimple>(*worker_, pool),
                          .host = host,
                          .port = port,
                          .ssrc = 100,
                          .worker = worker_.get()});
  }

  // The worker gets a turn before each look at the condition. A condition on time alone, as in
  // run_for(), needs run_one() to come back even when nothing arrives.
  [[nodiscard]] bool run_until(auto condition) {
    return wait_until([&] {
      worker_->run_one();
      return condition();
    });
  }

  // An empty description is enough: it means that the pull was accepted though no stream is there
  // yet. An error ends the wait early and gives false.
  [[nodiscard]] bool connect(std::uint16_t port) {
    return start(port) && run_until([&] { return !owner.descriptions.empty() || !owner.errors.empty(); }) &&
           owner.errors.empty();
  }

  // `count` is the total since the rig was made, not the number still to come, so a second stream
  // needs 2.
  [[nodiscard]] bool run_to_last_packet(std::size_t count = 1) {
    return run_until([&] { return owner.last_sequences.size() >= count || !owner.errors.empty(); }) &&
           owner.errors.empty();
  }

  // Every error reported up to a little after the first.
  std::vector<data_error> run_to_failure() {
    EXPECT_TRUE(run_until([&] { return !owner.errors.empty(); }));
    // Gives a second report of the same failure time to show up, which the callers'
    // ElementsAre(error) would then reject.
    run_for(std::chrono::milliseconds(20));
    return owner.errors;
  }

  // For showing that something does not happen.
  void run_for(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    EXPECT_TRUE(run_until([&] { return std::chrono::steady_clock::now() >= end; }));
  }

  recording_owner owner;
  pull_source_settings settings;
  pull_request_params params{.client_id = node_guid("client"),
                             .unique_id = "unique",
                             .session_id = session_guid(rig_password),
                             .peer = {.max_latency = 8000}};
  std::shared_ptr<pull_source_2> source;

 private:
  const std::shared_ptr<worker_thread> worker_ =
      std::make_shared<worker_thread>(worker_settings{.no_thread = true, .busy_poll = true});
};

// Gives false for an empty list, so a test has to make the sender keep its datagrams.
inline bool shows_password(const std::vector<byte_vector>& datagrams) {
  return std::ranges::any_of(datagrams, [](const byte_vector& datagram) {
    return !std::ranges::search(datagram, bytes_of(rig_password)).empty();
  });
}

}  // namespace ulvo::testing
