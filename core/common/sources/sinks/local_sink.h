// A sink that decodes what it is given: it checks whose packet it is, decrypts it and expands it. It also measures
// the stream, and raises an alert when that stops or exceeds its announced bitrate.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/crypto/encryption.h"
#include "sources/media_flags.h"
#include "sources/sinks/data_sink.h"

namespace ulvo {

struct decoded_buffer {
  // The stream bytes, with the header and the flag area in front of the view. Empty when the packet is of no use.
  // It shares the packet's buffer when there was nothing to decrypt or expand.
  buffer_ptr payload;
  bool marker = false;  // The packet has the high flag and layer code 1.
};

class local_sink : public data_sink {
 public:
  enum class counting { off, on };

  explicit local_sink(data_sink_settings settings);

  // These three belong to the thread that feeds the sink.
  // `packet` starts at its flag area, as in a delivery, and is left as it is.
  decoded_buffer decode_buffer(const buffer_ptr& packet, std::uint32_t ssrc, counting count = counting::on);
  bool set_source_info(const std::optional<source_description>& description, std::uint32_t ssrc,
                       const std::vector<std::uint8_t>& key) override;
  // A cipher that outlasts the keys of the descriptions; see encryption::create. True when there is one now. The
  // type "auto" says instead that packets come decrypted, but still hold their IV counter.
  bool set_decryption(std::string_view type, std::string_view key_hex);

  std::uint32_t expected_ssrc() const { return expected_ssrc_; }

  // For the owner's timer: starts the statistics, or brings them and the alerts up to date.
  void statistics_tick();

  // data_sink
  sink_type get_sink_type() const override { return sink_type::udp; }
  std::string get_short_name() const override;
  bool flush() override;
  bool set_error(data_error error) override;
  std::int64_t get_uptime() const override;
  std::optional<source_statistics> get_statistics() override;
  std::optional<remote_statistics> get_remote_statistics() override;

 protected:
  void set_short_name(std::string name) { short_name_.store(std::move(name)); }

 private:
  struct totals {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
  };

  // What the statistics keep from one update to the next.
  struct measurement {
    std::optional<std::int64_t> updated_ms;  // Nothing until they are started.
    totals counted;
    std::uint64_t bit_rate = 0;
    std::uint64_t packet_rate = 0;
    int idle_checks = 0;
    int over_rate_checks = 0;
  };

  std::string identity() const;
  bool ensure_cipher();
  buffer_ptr decrypt(const buffer_ptr& packet);
  buffer_ptr expand(const buffer_ptr& payload, std::uint32_t flags_offset) const;
  void clear_encryption_error();

  // The caller holds sink_lock_.
  void update_statistics();
  void reset_counters();

  std::atomic<std::uint32_t> expected_ssrc_ = 0;
  std::uint32_t protocol_version_ = 2;
  std::vector<std::uint8_t> key_;
  std::unique_ptr<encryption> cipher_;
  bool configured_cipher_ = false;
  bool auto_decryption_ = false;
  guarded<std::string> short_name_;

  std::atomic<std::uint64_t> packets_ = 0;
  std::atomic<std::uint64_t> bytes_ = 0;
  std::atomic<std::int64_t> connect_time_ms_;

  // Guards what follows. It is recursive because the alert listener is called under it.
  std::recursive_mutex sink_lock_;
  std::uint64_t max_bitrate_ = 0;
  measurement measured_;
};

}  // namespace ulvo
