// The module's options, as the player's preferences and command line show them.
#pragma once

#include <array>
#include <cstdint>

#include "host.h"

namespace ulvo::plugin {

// One entry of the preferences. The descriptor registers it under its name, and the stream code
// reads it back by the same name.
struct option {
  const char* name;
  // A CONFIG_ITEM_ constant. It decides which default is registered, and it must suit the reader
  // used later: integer_option, flag_option or text_option.
  int type;
  std::int64_t integer_default = 0;  // Flags start off, and the key empty.
  const char* text;
  const char* long_text;
  // Takes effect only where host::has_advanced_options is true.
  bool advanced = true;
};

namespace options {

// The number of digits selects the cipher: 32 for AES-128, 48 for AES-192, 64 for AES-256.
inline constexpr option decryption_key{
    .name = "ulvo-dec-key",
    .type = CONFIG_ITEM_PASSWORD,
    .text = "Decryption key",
    .long_text = "Hex characters of AES decryption key",
    .advanced = false,
};
// Handed to the library as its log level without any check or mapping.
inline constexpr option log_mode{
    .name = "ulvo-logmode",
    .type = CONFIG_ITEM_INTEGER,
    .integer_default = -1,
    .text = "Ulvo log mode",
    .long_text = "Ulvo Log mode parameter",
};
// Goes to the library with the error correction settings; the two latency flags below decide how
// it is applied.
inline constexpr option latency{
    .name = "ulvo-latency",
    .type = CONFIG_ITEM_INTEGER,
    .integer_default = 5000,
    .text = "Max latency [ms]",
    .long_text = "Set the maximum latency for Ulvo QoS settings (in ms)",
};
// Answers the player's question about its delay, which is in microseconds: 500 here becomes
// 500000.
inline constexpr option player_cache{
    .name = "player-cache",
    .type = CONFIG_ITEM_INTEGER,
    .integer_default = 500,
    .text = "Player caching [ms]",
    .long_text = "Caching value used by the player. This value should be set in milliseconds",
};
// Copied into the stream's state at opening, so a later change does not affect a stream already
// open.
inline constexpr option full_frames{
    .name = "ulvo-full-frames",
    .type = CONFIG_ITEM_BOOL,
    .text = "Drop frames with missing data",
    .long_text = "Partial frames due to network packets drop are discarded and not passed to the decoder",
};
// Takes precedence over adaptive_latency, which is not even read when this is on.
inline constexpr option fixed_latency{
    .name = "ulvo-fixed-latency",
    .type = CONFIG_ITEM_BOOL,
    .text = "Fixed Latency",
    .long_text = "Latency is set to maximum latency and is never changed",
};
// With this and fixed_latency both off, the mode is ULVO_LATENCY_INCREASING.
inline constexpr option adaptive_latency{
    .name = "ulvo-adaptive-latency",
    .type = CONFIG_ITEM_BOOL,
    .text = "Allow latency to decrease",
    .long_text =
        "When not in fixed latency, checking this will allow latency to decrease according to network QOS "
        "(as opposed to increase only)",
};
inline constexpr option fixed_end_to_end_delay{
    .name = "ulvo-fixed-end-to-end-delay",
    .type = CONFIG_ITEM_BOOL,
    .text = "Fixed end-to-end delay",
    .long_text =
        "The latency value sets overall end-to-end delay from source to destination, instead of local buffer time",
    .advanced = false,
};
// Held between 0 and 300 when read; 0 switches FEC off altogether.
inline constexpr option fec_overhead{
    .name = "ulvo-fec",
    .type = CONFIG_ITEM_INTEGER,
    .text = "FEC overhead [%]",
    .long_text = "FEC overhead in % over the original stream bitrate. (default: 0)",
};
inline constexpr option fec_block{
    .name = "ulvo-fecblock",
    .type = CONFIG_ITEM_INTEGER,
    .integer_default = 200,
    .text = "FEC block size [ms]",
    .long_text = "FEC block maximal size, in milliseconds. (default: 30ms)",
};

// The list that the descriptor registers, in this order. An option defined above but left out here
// would never reach the player, and reading it would not find its default.
inline constexpr std::array all{decryption_key, log_mode,      latency,          player_cache,
                                full_frames,    fixed_latency, adaptive_latency, fixed_end_to_end_delay,
                                fec_overhead,   fec_block};

}  // namespace options
}  // namespace ulvo::plugin
