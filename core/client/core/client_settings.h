// What a client's connections are built from: the settings that stay, and the requests for one connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/channel_entry.h"
#include "client/core/client_identity.h"
#include "session/progressive_cache.h"
#include "session/session_settings.h"

namespace ulvo {

inline constexpr std::int32_t max_client_latency_ms = 120'000;
inline constexpr adaptive_settings default_adaptive_settings{.initial_bitrate = 2'000'000};

struct error_correction_settings {
  std::int32_t latency_ms = 8000;
  ulvo::latency_mode latency_mode = ulvo::latency_mode::increase_on_errors;
  fec_settings fec;
  bool stuff_null = false;
  std::int32_t max_jitter_ms = 0;
  bool fixed_delay = false;
  bool arq_enabled = true;
  bool arq_mode_one = true;
};

struct decryption_settings {
  std::string type;  // "aes128", "aes192", "aes256" or "chacha20"; empty for none.
  std::string key;   // Hexadecimal.
};

struct client_settings {
  client_identity identity;
  error_correction_settings error_correction;
  bool error_correction_set = false;  // Until then a listener leaves FEC to the sender.
  decryption_settings decryption;
  std::optional<progressive_cache> cache;
  speed_limits download_speed_limits;
  std::vector<channel_entry> channels;
  bool automatic_migration = true;
  ts_output_settings ts_output;  // Off while its host is empty.
  std::string local_nic;
  std::uint16_t local_port = 0;
  std::shared_ptr<const custom_io_params> custom_io;
  std::int32_t frames_capacity = 0;
  bool reader_flag = false;
};

struct connect_request {
  std::string host;
  std::uint16_t port = 0;
  std::int32_t stream_index = 0;  // Of the channel to start with.
  bool auto_reconnect = false;
  bool reconnect_always = false;  // Even after a failure that is permanent.
  bool start_option = false;
  adaptive_settings adaptive = default_adaptive_settings;
  bool no_certificate_check = false;
  bool skip_rtp = false;
  bool use_dtls = false;
  bool use_rist = false;
  std::string ciphers;
};

struct download_request {
  std::string host;
  std::uint16_t port = 0;
  std::uint64_t start_offset = 0;
  bool no_certificate_check = false;
};

struct rist_main_accept_settings {
  bool dtls = false;
  std::string certificate_file;
  std::string private_key_file;
  std::string pass_phrase;
  std::string srp_user;
  std::string srp_password;
  std::string ciphers;
};

}  // namespace ulvo
