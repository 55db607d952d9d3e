// Turns what was agreed with the sender into the settings of the QoS chain.
#pragma once

#include <cstdint>
#include <optional>

#include "recovery/qos_filter.h"
#include "sources/native/network_source_settings.h"

namespace ulvo {

class data_source;

inline constexpr version_info first_with_high_bitrate{.major = 1, .minor = 14, .patch = 0, .build = 41721};

// The settings for ordinary bitrates.
qos_settings basic_qos_settings(const data_source& source, const qos_setup& setup, const reception_options& options,
                                std::uint32_t max_datagram);

// Whether the stream needs, and the sender can do, high-bitrate operation. Nothing when rate times latency is more
// packets than any store holds.
std::optional<bool> choose_high_bitrate(const data_source& source, const qos_setup& setup,
                                        const reception_options& options);

// The packet rate to size things by, given the one that a server announces.
std::uint32_t bounded_packet_rate(std::uint32_t announced);

}  // namespace ulvo
