/*
 * Runs RIST sessions on an event loop, behind a public class that forwards to a hidden engine. A
 * datagram finds or creates the session of the endpoint it came from, and the loop's periodic
 * callback advances the sessions. Calls that read the record or act on the sessions take the
 * loop's lock first, since the loop works on the same state.
 */
#include "support/sender/rist/rist_test_sender.h"

#include <map>
#include <sstream>

#include "support/sender/rist/rist_session.h"

namespace ulvo::testing {

using namespace sending;

class rist_test_sender::engine {
 public:
  explicit engine(rist_sender_settings settings)
      : settings_(std::move(settings)),
        port_(loop_, make_endpoint(settings_.host, settings_.local_port),
              [this](octet_view datagram, const endpoint& from) { session_of(from).receive(datagram); }) {
    // A push port of 0 means waiting for receivers, whose sessions appear with their first
    // datagram. Otherwise the session is made here, after the DTLS context it is handed and before
    // the loop starts.
    const bool pushes = settings_.push_port != 0;
    if (settings_.dtls) dtls_.emplace(pushes ? dtls_role::client : dtls_role::server, *settings_.dtls);
    if (pushes) session_of(make_endpoint(settings_.host, settings_.push_port));
    loop_.start([this](steady_clock::time_point now) {
      for (auto& [peer, session] : sessions_) session.advance(now);
    });
  }

  // The sessions are destroyed before the loop, as they are declared after it, so the callback
  // that walks them must have stopped by then.
  ~engine() { loop_.stop(); }

  endpoint local() const { return make_endpoint(settings_.host, port_.number()); }

  rist_sender_record record() const {
    const auto held = loop_.lock();
    return record_;
  }

  void for_each_session(auto act) {
    const auto held = loop_.lock();
    for (auto& [peer, session] : sessions_) act(session);
  }

 private:
  rist_session& session_of(const endpoint& peer) {
    // A known peer keeps its session, because try_emplace leaves an existing entry as it is.
    return sessions_.try_emplace(peer, rist_context{settings_, record_, port_, dtls_}, peer).first->second;
  }

  const rist_sender_settings settings_;
  rist_sender_record record_;
  event_loop loop_;
  udp_port port_;
  std::optional<dtls_context> dtls_;
  std::map<endpoint, rist_session> sessions_;
};

rist_test_sender::rist_test_sender(rist_sender_settings settings)
    : engine_(std::make_unique<engine>(std::move(settings))) {}

rist_test_sender::~rist_test_sender() = default;

std::uint16_t rist_test_sender::port() const { return engine_->local().port(); }

std::string rist_test_sender::url() const { return (std::ostringstream() << "rist://" << engine_->local()).str(); }

rist_sender_record rist_test_sender::record() const { return engine_->record(); }

void rist_test_sender::leave() {
  engine_->for_each_session([](rist_session& session) { session.leave(); });
}

void rist_test_sender::inject(octet_view datagram) {
  engine_->for_each_session([datagram](rist_session& session) { session.send(datagram, /*spare=*/true); });
}

void rist_test_sender::inject_forged(octet_view datagram) {
  engine_->for_each_session([datagram](rist_session& session) { session.send_forged(datagram); });
}

}  // namespace ulvo::testing
