// What a recovery filter is told about its stream.
#pragma once

#include <cstdint>
#include <memory>

namespace ulvo {

class chunked_buffer_pool;

struct recovery_settings {
  uint32_t packet_rate = 0;     // the most packets a second; sizes the store and the request credit
  uint32_t max_latency_ms = 0;  // the longest a gap is held open
  uint32_t interval_ms = 10;    // between requests for one packet; only the managed filter starts with it
  bool arq = true;              // ask for lost packets
  bool adaptive = false;        // the latency may fall again after a quiet day
  bool fixed_delay = false;     // the one-way delay comes out of the latency
  bool nulls = false;           // signal null datagrams in place of lost packets
  bool high_bitrate = false;    // 20-bit sequence numbers and a large store; turns FEC off
  bool p_type = false;          // live packets leave as type 'p', not 'V'

  bool progressive = false;               // on-demand content: nothing is ever too late to ask for
  bool deliver_late_progressive = false;  // its recovered packets go to the owner out of order
  // A file whose packets are numbered as a live stream's: a gap that the latency passes is still asked for, as that of
  // progressive content is, and its repair goes on as deliver_late_progressive says.
  bool repairs_passed_gaps = false;

  uint8_t fec_type = 0;        // the parity packets' payload type, 'T' or 'U'; anything else means no FEC
  uint32_t fec_wait_ms = 0;    // how long a block and its parity take to arrive
  bool skip_fec_wait = false;  // ask at once, without giving parity a chance
  std::shared_ptr<chunked_buffer_pool> fec_pool;  // for the FEC receiver's buffers; may be empty
  uint32_t max_packet_size = 1500;                // the largest packet that FEC may rebuild
};

}  // namespace ulvo
