// Ulvo, through the C API.
#include <thread>

#include "speed/contender.h"
#include "speed/contenders/librist.h"
#include "speed/test_stream.h"
#include "support/client.h"
#include "support/forked_process.h"
#include "support/sender/test_sender.h"

namespace ulvo::bench {
namespace {

// Both ends of the AES case take their key from here, so they agree.
constexpr const char* aes128_key = "000102030405060708090a0b0c0d0e0f";
// One read has room for 8 * 1316 = 10,528 bytes. Keep the room a multiple of the payload size,
// since stream_meter::take throws on a part of one.
constexpr std::size_t payloads_per_read = 8;

enum class input { native, native_aes, rist };

// The kind of input is a template parameter because make_receiver<Receiver> passes nothing but the
// settings to the constructor.
template <input Input>
class ulvo_receiver : public stream_receiver {
 public:
  explicit ulvo_receiver(const end_settings& settings)
      : client_({.latency = settings.latency, .aes128_key = Input == input::native_aes ? aes128_key : ""}) {
    // For RIST this end listens and librist's sender calls; otherwise the client calls a serving
    // sender. The choice has to match receiver_listens in the contenders below, by which run_trial
    // gives one end the listening port and the other the link's.
    if (Input == input::rist) {
      client_.accept(settings.port, ULVO_ACCEPT_RIST_SIMPLE);
    } else {
      client_.connect("ulvo://127.0.0.1:" + std::to_string(settings.port) + "/stream");
    }
  }

  std::span<const std::uint8_t> read() override { return client_.read(room_); }

 private:
  client client_;
  std::array<std::uint8_t, payloads_per_read * payload_size> room_{};
};

// The payload is made when the sender asks for it, so its age counts from that moment.
bool supply_payload(std::uint64_t index, testing::sender_payload& supplied) {
  const payload bytes = make_payload(index);
  supplied.bytes.assign(bytes.begin(), bytes.end());
  return true;
}

// Starts the sender with a payload limit of 0 and lifts it once the receivers exist. A link with a
// round trip of 50 ms is announced as 52.
void serve(const end_settings& settings, const testing::sender_encryption& encryption) {
  // The sender does not see the link, so it is told what it would measure: the delays, and a tick at either end.
  const auto round_trip = settings.round_trip + std::chrono::milliseconds(2);
  testing::test_sender sender({.streams = {{.payloads = supply_payload, .bitrate = settings.bitrate}},
                               .media = {.encryption = encryption, .payload_limit = 0},
                               .pulls = {.port = settings.port},
                               .round_trip_ms = static_cast<std::uint32_t>(round_trip.count())});
  // Many streams under way would leave it little time to answer the last callers.
  while (!settings.receivers_made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The flag is in shared memory, and the receiving process raises it after constructing its last
  // receiver. Up to here the limit of 0 applied.
  sender.set_payload_limit(testing::no_payload_limit);
  sleep_until_killed();
}

void serve_plain(const end_settings& settings) { serve(settings, {}); }
void serve_aes(const end_settings& settings) { serve(settings, {testing::sender_cipher::aes128, aes128_key}); }

}  // namespace

const contender ulvo_native{"Ulvo", serve_plain, make_receiver<ulvo_receiver<input::native>>};
const contender ulvo_native_aes{"Ulvo, AES-128", serve_aes, make_receiver<ulvo_receiver<input::native_aes>>};
// The sender is the one that the librist contender uses, so the CPU figures of the two receivers
// can be compared.
const contender ulvo_rist_accept{"Ulvo, RIST accept", push_with_librist, make_receiver<ulvo_receiver<input::rist>>,
                                 /*receiver_listens=*/true};

}  // namespace ulvo::bench
