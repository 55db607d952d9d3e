/*
 * Stands between two RIST peers on one UDP port and tells them apart by their addresses. Each
 * datagram is decoded; the sender's go on unchanged, first transmissions through a lossy link,
 * while the receiver's are encoded anew or answered here. The receive callback runs with the
 * loop's lock held, so the getters that read its state from another thread take the lock too.
 */
#include "support/sender/rist/dialect_relay.h"

#include "support/sender/net/udp_port.h"
#include "support/sender/rist/rist_packets.h"

namespace ulvo::testing {

using namespace sending;

class dialect_relay::engine {
 public:
  explicit engine(const dialect_relay_settings& settings)
      : port_(loop_, make_endpoint("127.0.0.1", 0),
              [this](octet_view datagram, const endpoint& from) { receive(datagram, from); }),
        media_(settings.media, [this](octet_view datagram) { port_.send(datagram, *receiver_); }) {
    (settings.receiver_listens ? receiver_ : sender_) = make_endpoint("127.0.0.1", settings.target_port);
    // Started last, once the listening side's address is in place for the callbacks.
    loop_.start([this](steady_clock::time_point now) { media_.advance(now); });
  }

  // The port must outlive the running loop, and as a later member it would be destroyed first.
  ~engine() { loop_.stop(); }

  std::uint16_t port() const { return port_.number(); }

  link_counters media() const {
    const auto held = loop_.lock();
    return media_.counters();
  }

  bool connected() const {
    const auto held = loop_.lock();
    return reports_passed_ > 1;
  }

 private:
  void receive(octet_view datagram, const endpoint& from) {
    // The calling side becomes known by its first datagram, even one that does not decode. What
    // the receiver sends before there is a sender is dropped.
    if (!sender_ && from != receiver_) sender_ = from;
    if (!receiver_ && from != sender_) receiver_ = from;
    const std::optional<tunnel_message> message = decode_tunnel(datagram);
    if (!message) return;
    if (from == sender_) from_sender(datagram, *message);
    if (from == receiver_ && sender_) from_receiver(*message);
  }

  void from_sender(octet_view datagram, const tunnel_message& message) {
    // Set by the sender's first message, this flag also makes from_receiver stop answering
    // keep-alives.
    if (!std::exchange(receiver_greeted_, true)) {
      port_.send(encode({.form = tunnel_form::keep_alive, .deletes_nulls = true, .reduced_headers = true}), *receiver_);
    }
    if (is_first_transmission(message.payload)) return media_.send(datagram, steady_clock::now());
    port_.send(datagram, *receiver_);
  }

  void from_receiver(tunnel_message message) {
    constexpr std::uint32_t ssrc = 2;
    constexpr std::uint16_t report_port = 1969;
    if (message.form != tunnel_form::keep_alive) {
      message.form = tunnel_form::reduced;
      port_.send(encode(message), *sender_);
      ++reports_passed_;
    } else if (!receiver_greeted_) {
      const octets report = empty_receiver_report(ssrc);
      port_.send(encode({.source_port = report_port, .destination_port = report_port, .payload = report}), *sender_);
    }
  }

  event_loop loop_;
  udp_port port_;
  lossy_link media_;
  std::optional<endpoint> sender_;
  std::optional<endpoint> receiver_;
  bool receiver_greeted_ = false;
  std::uint64_t reports_passed_ = 0;
};

dialect_relay::dialect_relay(const dialect_relay_settings& settings) : engine_(std::make_unique<engine>(settings)) {}

dialect_relay::~dialect_relay() = default;

std::uint16_t dialect_relay::port() const { return engine_->port(); }

link_counters dialect_relay::media() const { return engine_->media(); }

bool dialect_relay::connected() const { return engine_->connected(); }

}  // namespace ulvo::testing
