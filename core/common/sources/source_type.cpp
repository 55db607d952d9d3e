/*
 * Maps a source kind to three texts, one each for its name, its display and its network name,
 * through a single table search. The three lookups differ only in the field they read from the row
 * found. A kind without a row shares one fallback row, so the search always has something to refer
 * to.
 */
#include "sources/source_type.h"

#include <algorithm>

namespace ulvo {
namespace {

struct type_names {
  source_type type;
  std::string_view name;
  std::string_view display_name;
  // Rows that give only three values keep this default. For example, `rist` gives "ulvo" here,
  // while `rtp` names "udp_rtp" itself.
  std::string_view network_name = "ulvo";
};

// This has static storage because names_of returns a reference, which a local fallback would leave
// dangling.
constexpr type_names unnamed{source_type::unknown, "unknown", ""};

// A name does not identify a type: rtmp_push and rtmp_pull are both "rtmp", and http_pull and
// http_push are both "ts_http". Only the search from type to texts is unambiguous.
constexpr type_names named[] = {
    {source_type::unknown, "unknown", "Ulvo"},
    {source_type::udp, "udp", "UDP", "udp"},
    {source_type::vod, "vod", "VOD", "vod"},
    {source_type::file, "file", "File", "file"},
    {source_type::http, "http", "HTTP", "http"},
    {source_type::flv, "flv", "FLV", "flv"},
    {source_type::p2p, "p2p", "P2P", "ulvo_p2p"},
    {source_type::adaptive_multicast, "adaptive_multicast", "Adaptive Multicast", "adaptive"},
    {source_type::time_shift, "time_shift", "Delayed", "timeshift"},
    {source_type::rtmp_push, "rtmp", "RTMP Push", "rtmp"},
    {source_type::rtp, "rtp", "RTP", "udp_rtp"},
    {source_type::file_loop, "file_loop", "File"},
    {source_type::multiplexed, "multiplexed", "Multiplexed"},
    {source_type::demultiplexed, "demultiplexed", "Demultiplexed"},
    {source_type::asi, "asi", "ASI"},
    {source_type::bonded_link, "bonded", "Bonded Link"},
    {source_type::transcoded, "transcoded", "Transcoded"},
    {source_type::rtmp_pull, "rtmp", "RTMP Pull", "rtmp"},
    {source_type::audio, "audio", "SHOUTcast"},
    {source_type::internal, "internal", "MPU"},
    {source_type::ulvo_file, "ulvo_file", "File"},
    {source_type::cached_file, "cached_file", "Cached File"},
    {source_type::test, "test", "Test"},
    {source_type::ulvo_push, "ulvo_push", "Push"},
    {source_type::ulvo_pull, "ulvo_pull", "Pull"},
    {source_type::rtsp_pull, "rtsp pull", "RTSP Pull"},
    {source_type::hls_pull, "hls pull", "HLS Pull"},
    {source_type::compound, "compound", "Failover"},
    {source_type::http_pull, "ts_http", "HTTP Pull"},
    {source_type::http_push, "ts_http", "HTTP Push"},
    {source_type::rist, "rist", "RIST"},
    {source_type::spts, "spts", "SPTS"},
    {source_type::rist_mp_pull, "rist_mp_pull", "RIST Pull"},
    {source_type::rist_mp_push, "rist_mp_push", "RIST(main)"},
    {source_type::http_file_loop, "http_file_loop", "File"},
};

// The first matching row wins, so a second row for the same type would never be seen.
const type_names& names_of(source_type type) {
  const auto* found = std::ranges::find(named, type, &type_names::type);
  return found == std::end(named) ? unnamed : *found;
}

}  // namespace

std::string_view data_source_source_type_name(source_type type) { return names_of(type).name; }

std::string_view data_source_source_type_display_name(source_type type) { return names_of(type).display_name; }

std::string_view data_source_network_type_name(source_type type) { return names_of(type).network_name; }

}  // namespace ulvo
