/*
 * Turns a sink kind into fixed texts by searching one table, and separately sorts the kinds into
 * regular and internal ones. Both texts come from the same search, so a kind either has its own
 * row or gets the fallback for both. The regular test does not consult the table, so a new kind
 * has to be considered in both places. No state is kept, and the texts are literals, so the
 * returned views stay valid for as long as the program runs.
 */
#include "sources/sinks/sink_type.h"

#include <algorithm>

namespace ulvo {
namespace {

struct sink_names {
  sink_type type;
  std::string_view name;
  std::string_view display_name;
};

// The order of the rows does not matter, because the search compares types and no type has two
// rows. unnamed_internal has no row and so takes the fallback.
constexpr sink_names named_types[] = {
    {sink_type::unknown, "unknown", "Ulvo"},
    {sink_type::udp, "udp", "UDP"},
    {sink_type::file, "file", "File"},
    {sink_type::internal_flv, "internal_flv", "FLV"},
    {sink_type::flv, "flv", "FLV"},
    {sink_type::rtmp, "rtmp", "RTMP Push"},
    {sink_type::hls, "hls", "HTTP"},
    {sink_type::multicast, "multicast", "Multicast"},
    {sink_type::time_shift, "time_shift", "Delayed"},
    {sink_type::rtmp_pull, "rtmp_pull", "RTMP Pull"},
    {sink_type::recording, "recording", "Recording"},
    {sink_type::asi, "asi", "ASI"},
    {sink_type::tr101, "TR101", "TR101"},
    {sink_type::transcoder, "transcoder", "Transcoder"},
    {sink_type::aac, "aac", "AAC"},
    {sink_type::preview, "preview", "Preview"},
    {sink_type::audio_internal, "audio_internal", "SHOUTcast"},
    {sink_type::audio, "audio", "SHOUTcast"},
    {sink_type::mpu_internal, "mpu_internal", "MPU"},
    {sink_type::ulvo_pull, "ulvo_pull", "Pull"},
    {sink_type::ulvo_push, "ulvo_push", "Push"},
    {sink_type::http, "http", "HTTP"},
    {sink_type::ulvo_download, "ulvo_download", "Download"},
    {sink_type::s3_put, "s3_put", "S3 Upload"},
    {sink_type::http_push, "http_push", "HTTP Push"},
    {sink_type::s3_bucket, "s3_bucket", "S3 Bucket"},
    {sink_type::switch_point, "switch_point", "Switch point"},
    {sink_type::http_ts_pull, "http ts pull", "HTTP Pull"},
    {sink_type::compound_sink, "compound_sink", "Failover stream alternative"},
    {sink_type::http_ts_push, "http ts push", "HTTP Push"},
    {sink_type::rist, "rist", "RIST"},
    {sink_type::mpts, "MPTS", "MPTS"},
    {sink_type::hls_play, "HLS PLAY", "HLS PLAY"},
    {sink_type::mediastore, "mediastore", "Mediastore"},
    {sink_type::s3_recording, "s3_recording", "S3 Recording"},
    {sink_type::rist_mp_push, "rist_mp_push", "RIST(main)"},
    {sink_type::rist_mp_pull, "rist_mp_pull", "RIST Pull"},
    {sink_type::webrtc, "WebRTC", ""},
    {sink_type::internal, "internal", "internal"},
};

sink_names names_of(sink_type type) {
  const auto* found = std::ranges::find(named_types, type, &sink_names::type);
  // `unknown` has a row of its own and displays as "Ulvo", whereas a number without a row, such as
  // 38, displays as an empty text.
  return found != std::end(named_types) ? *found : sink_names{type, "unknown", ""};
}

}  // namespace

std::string_view data_sink_type_name(sink_type type) { return names_of(type).name; }

std::string_view data_sink_type_display_name(sink_type type) { return names_of(type).display_name; }

bool is_regular_sink_type(sink_type type) {
  // Only the kinds listed here are internal. Everything else is regular, even a number outside the
  // enum such as 39, so a new internal kind must be added to the list.
  switch (type) {
    using enum sink_type;
    case internal_flv:
    case flv:
    case hls:
    case multicast:
    case time_shift:
    case tr101:
    case preview:
    case mpu_internal:
    case unnamed_internal:
    case internal: return false;
    default: return true;
  }
}

}  // namespace ulvo
