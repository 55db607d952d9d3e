/*
 * Carries the test stream over librist, with a sender that writes paced payloads and a receiver
 * that hands out the library's blocks one at a time. Both ends first create a context of their own
 * kind and then go through start, which adds the single peer and sets the context running. The
 * sender also feeds the RIST accept case, so a change to it moves that case's figures too.
 */
#include "speed/contenders/librist.h"

#include <librist/librist.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "speed/test_stream.h"

namespace ulvo::bench {
namespace {

// The library's default limit of 100 Mbit/s would leave no room for retransmissions.
constexpr std::uint32_t bandwidth_limit_kbps = 1'000'000;

rist_logging_settings no_logging = LOGGING_SETTINGS_INITIALIZER;

void require(int result, const char* call) {
  if (result < 0) throw std::runtime_error(std::string("librist: ") + call + " failed");
}

void start(rist_ctx* context, const std::string& url, std::chrono::milliseconds latency) {
  rist_peer_config* config = nullptr;
  require(rist_parse_address2(url.c_str(), &config), "rist_parse_address2");
  // Equal bounds leave the library no range to choose from, so its recovery buffer is as long as
  // the latency set for the trial.
  config->recovery_length_min = config->recovery_length_max = static_cast<std::uint32_t>(latency.count());
  config->recovery_maxbitrate = bandwidth_limit_kbps;
  rist_peer* peer = nullptr;
  // The result is only checked after the configuration is freed, so that a failure does not leak
  // it.
  const int created = rist_peer_create(context, &peer, config);
  rist_peer_config_free2(&config);
  require(created, "rist_peer_create");
  require(rist_start(context), "rist_start");
}

class rist_receiver : public stream_receiver {
 public:
  explicit rist_receiver(const end_settings& settings) {
    require(rist_receiver_create(&context_, RIST_PROFILE_SIMPLE, &no_logging), "rist_receiver_create");
    // The @ before the address makes this end listen; the sender's URL has none, so it calls.
    start(context_, "rist://@127.0.0.1:" + std::to_string(settings.port), settings.latency);
  }
  ~rist_receiver() override {
    // The block goes back while the context it came from still exists.
    release_block();
    rist_destroy(context_);
  }

  std::span<const std::uint8_t> read() override {
    // The span given out last points into the library's block, not into a copy. Freeing the block
    // here and no earlier keeps that span valid until the next call.
    release_block();
    // With a timeout of 0 this returns at once. If nothing is queued the result is 0, which
    // require lets through, and block_ stays null.
    require(rist_receiver_data_read2(context_, &block_, /*timeout=*/0), "rist_receiver_data_read2");
    if (block_ == nullptr) return {};
    return {static_cast<const std::uint8_t*>(block_->payload), block_->payload_len};
  }

 private:
  void release_block() {
    if (block_ != nullptr) rist_receiver_data_block_free2(&block_);
  }

  rist_ctx* context_ = nullptr;
  rist_data_block* block_ = nullptr;
};

}  // namespace

void push_with_librist(const end_settings& settings) {
  rist_ctx* context = nullptr;
  require(rist_sender_create(&context, RIST_PROFILE_SIMPLE, /*flow_id=*/0, &no_logging), "rist_sender_create");
  start(context, "rist://127.0.0.1:" + std::to_string(settings.port), settings.latency);
  send_paced(settings.bitrate, [context](const payload& bytes) {
    const rist_data_block block{.payload = bytes.data(), .payload_len = bytes.size()};
    rist_sender_data_write(context, &block);
  });
}

const contender librist{"librist", push_with_librist, make_receiver<rist_receiver>, /*receiver_listens=*/true};

}  // namespace ulvo::bench
