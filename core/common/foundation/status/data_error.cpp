/*
 * Holds two fixed tables for error codes: one turns a code into text for people, the other turns a
 * numeric status into a code. Neither keeps state, so any thread may call them. They can be
 * chained: status 3 becomes full, and full becomes "Full". Input without a case of its own ends as
 * unknown or its text.
 */
#include "foundation/status/data_error.h"

namespace ulvo {

// The result is a string literal: it is never null, lasts as long as the program and must not be
// freed. It can't serve as a key for finding the code again, because some codes share a text.
const char* error_code_name(data_error code) {
  using enum data_error;
  // Without a default case, a compiler that checks switches over enums can point out an enumerator
  // that is not listed. Case labels must differ in value, so an enumerator that repeats another's
  // number can't get a case here.
  switch (code) {
    case none: return "None";
    case unknown: return "Unknown";
    case resolve: return "Resolve";
    case timeout: return "Timeout";
    case network: return "Network";
    case protocol: return "Protocol";
    case full: return "Full";
    case rejected: return "Rejected";
    case authentication: return "Authentication";
    case end_of_file: return "End of file";
    case overflow: return "Overflow";
    case redirected: return "Redirected";
    case stopped: return "Stopped";
    case limit: return "Limit";
    case no_source: return "No Source";
    case not_supported: return "Not Supported";
    case local_file_error: return "Local file error";
    case remote_file_error: return "Remote file error";
    case reconnected: return "Reconnected";
    case p2p_error: return "P2P error";
    case compression_error: return "Compression error";
    case multiple_sources_detected: return "Multiple sources detected";
    case adaptive_stream: return "Adaptive stream";
    case tcp_connect_failed: return "TCP connect failed";
    case rtmp_connect_failed: return "RTMP connect failed";
    case rtmp_handshake_failed: return "RTMP handshake failed";
    case connection_closed: return "Connection closed";
    case rtmp_stream_failed: return "RTMP stream failed";
    case rtmp_publish_failed: return "RTMP publish failed";
    case remote_stream_closed: return "Remote stream closed";
    case rtmp_play_failed: return "RTMP play failed";
    case rtmp_protocol_malfunction: return "RTMP protocol malfunction";
    // Begins like the text of timeout, so a search for "Timeout" in the output finds both codes.
    case bad_stream_data: return "Timeout, Bad stream data";
    case failed_to_open_port: return "Failed to open port";
    case data_is_encrypted: return "Data is encrypted";
    case transcoder: return "Transcoder";
    case failed_to_start_program: return "Failed to start program";
    case failed_to_access_program: return "Failed to access program";
    case cdn_authentication: return "Akamai authentication";
    case over_max_outputs: return "Over max outputs configuration";
    case error: return "Error";
    case zero_bitrate: return "Zero bitrate";
    case insufficient_bitrate: return "Insufficient bitrate";
    case no_multicast_data: return "No multicast data";
    case unaligned_timestamps: return "Unaligned timestamps";
    case destination_address_error: return "Destination address error";
    case certificate_error: return "Certificate error";
    case invalid_file: return "Invalid file";
    case unsupported_encoding: return "Unsupported encoding";
    case dtls_handshake_error: return "DTLS handshake error";
    case driver_not_up_to_date: return "Driver not up to date";
    case gpu_runtime_not_up_to_date: return "Cuda not up to date";
    case too_large_mtu: return "Too large MTU";
    case illegal_name: return "Illegal name";
    case double_rtp_header: return "Double RTP header";
    case out_of_memory: return "Out of memory";
    case performance: return "Performance";
    case failed_to_listen: return "Failed to enter listening state";
    case failed_to_connect: return "Failed to connect";
    case upload_failed: return "HLS/DASH failed to upload";
    case high_bitrate_unsupported: return "Remote version doesn't support high bitrate";
    case ndi_stream_not_found: return "NDI Stream not found";
    case failed_to_create_sink: return "Failed to create sink";
    case bitrate_times_latency_too_high: return "Max bitrate times latency too high";
    case bad_pid_mapping: return "Bad PID mapping configuration";
    case failed_to_bind: return "Failed to bind";
    case failed_to_create_segment: return "Failed to create segment";
    case wrong_srp_login: return "Wrong DTLS-SRP username or password";
    case no_segmentation_point: return "No valid segmentation point found";
    case port_in_use: return "Port in use";
    case source_not_adaptive: return "Source not adaptive";
    // Has the same text as overflow; only the code itself tells the two apart.
    case secondary_overflow: return "Overflow";
    case low_target_bitrate: return "Low target bitrate";
    case not_enough_disk_space: return "Not enough disk space";
    case multiplex_error: return "Multiplex error";
    // The 10 seconds are part of the fixed text and follow no setting.
    case no_rtcp_packets: return "Didn't receive RTCP packets for 10 seconds";
    case muxing_error: return "Muxing error";
  }
  // Reached by a value that matches no case, such as an arbitrary number cast to data_error. It
  // reads the same as the code unknown.
  return "Unknown";
}

// Only status 0 gives none, so a caller that compares the result with none takes an unlisted
// status for an error too.
data_error error_code_map(int status) {
  switch (status) {
    case 0: return data_error::none;
    case 1: return data_error::no_source;
    case 2: return data_error::error;
    case 3: return data_error::full;
    case 4: return data_error::not_supported;
    case 5: return data_error::rejected;
    case 6: return data_error::redirected;
    case 7: return data_error::authentication;
    case 9: return data_error::adaptive_stream;
    case 10: return data_error::over_max_outputs;
    case 11: return data_error::local_file_error;
    case 12: return data_error::limit;
    case 13: return data_error::unaligned_timestamps;
    // Takes in 8, which has no case, as well as negative numbers and those above 13. The result
    // differs from that of status 2, which is error.
    default: return data_error::unknown;
  }
}

}  // namespace ulvo
