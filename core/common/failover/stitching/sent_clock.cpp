#include "failover/stitching/sent_clock.h"

#include "failover/packets/arrival_log.h"
#include "failover/packets/packet_marks.h"
#include "ts/packet/pcr.h"
#include "ts/packet/ts_header.h"

namespace ulvo {

std::optional<sent_clock> clock_of_last_sent(const sent_history& sent) {
  constexpr classification_method method = classification_method::ts_content;
  const byte_view datagram = sent.last_media_datagram();
  if (datagram.empty() || place_tag(sent.last_place()) == 0 || sent.last_place() != place_fingerprint(datagram) ||
      sent.follows_unmarked() || !sent.last_marks().is_classified_by(method))
    return std::nullopt;
  const packet_mark mark = sent.last_marks()[method];
  const auto bytes_after = static_cast<std::size_t>(mark % marks_per_pcr_tick);
  if (bytes_after % ts_packet_size != 0) return std::nullopt;
  // A mark counted from an earlier datagram's PCR holds where its member delivered that one and all since in a row,
  // and all of them went out, the first perhaps as another member's copy: their bytes are what it counted.
  std::size_t after_in_datagram = bytes_after;
  byte_view holder = datagram;
  for (std::size_t age = 1; after_in_datagram + ts_packet_size > holder.size(); ++age) {
    after_in_datagram -= holder.size() / ts_packet_size * ts_packet_size;
    holder = sent.run_of_its_member_back(age);
    if (holder.empty()) return std::nullopt;
  }
  // The mark is its own only where the packet that it counts from carries that very PCR.
  const std::uint8_t* packet = holder.data() + holder.size() - after_in_datagram - ts_packet_size;
  const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
  constexpr packet_mark pcr_modulus = ts_clock_modulus * pcr_ticks_per_base;
  if (!pcr || static_cast<packet_mark>(pcr->ticks_27mhz()) != mark / marks_per_pcr_tick % pcr_modulus)
    return std::nullopt;
  return sent_clock{.clock_pid = ts_get_pid(packet),
                    .pcr = pcr->ticks_27mhz(),
                    .bytes_after = static_cast<std::int64_t>(bytes_after),
                    .place = place_tag(sent.last_place())};
}

}  // namespace ulvo
