// A push acceptor on a real socket, with its owner, and a worker that the test's own thread turns.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/thread/worker_thread.h"
#include "network/udp/udp_network.h"
#include "protocol/acceptor/simple_acceptor_interface.h"
#include "sources/push/push_acceptor.h"
#include "sources/push/push_source.h"
#include "sources/recording_owner.h"
#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/sender/test_sender.h"
#include "support/wait.h"

namespace ulvo::testing {

// It takes the first source as its stream, and makes every further link join that.
struct push_owner : recording_owner, push_acceptor_handler {
  // The request is recorded before the verdict counts, so offers also holds refused ones. The
  // terms are filled in on refusal too, which is how a redirect target gets to the sender.
  data_error on_push_can_accept(const push_offer& offer, push_accept_record& granted) override {
    offers.push_back(offer.request);
    granted = terms;
    return verdict;
  }

  // Returning false declines the source and keeps no pointer to it. A further link joins the held
  // source, and the handlers are set on that source alone. Any other source replaces the held one
  // without stopping it. The cast is unchecked.
  bool on_push_accepted(std::shared_ptr<network_source> accepted) override {
    if (!takes_sources) return false;
    if (source && accepted->get_source_type() == source_type::bonded_link) return source->add_link(accepted);
    source = std::static_pointer_cast<push_source>(accepted);
    source->set_status_handler(this);
    source->set_data_handler(this);
    return true;
  }

  data_error verdict = data_error::none;
  // Several tests rely on the latency of 8000 ms and the name; change them together.
  push_accept_record terms{.local_node = node_guid("receiver"), .name = "pushed", .latency = 8000};
  bool takes_sources = true;
  std::vector<push_source_msg> offers;
  std::shared_ptr<push_source> source;
};

// The first kind listens through simple_acceptor_interface, the other two through a UDPNetwork
// with a UDPAcceptor, and only the last sets up a DTLS server.
enum class listener_kind { one_peer, many_peers, many_peers_over_dtls };

class push_rig {
 public:
  explicit push_rig(listener_kind kind = listener_kind::one_peer) {
    worker_->resume();
    if (kind == listener_kind::one_peer) {
      listen_for_one_peer();
    } else {
      listen_for_many_peers(kind == listener_kind::many_peers_over_dtls);
    }
  }

  // The source is stopped and the owner's pointers dropped before the network goes. The poll then
  // runs handlers still queued, which may hold the last references, and only after that are the
  // sources counted. A test that keeps its own pointer to a source must declare it after the rig,
  // or the count will be off.
  ~push_rig() {
    if (owner.source) owner.source->stop();
    owner = {};
    network_->stop();
    worker_->io_context().poll();
    worker_->stop();
    EXPECT_EQ(data_source::live_instances(), sources_before_) << "something still holds a stopped source";
  }

  // The bindings name no port, so the one in use has to be read from the network.
  sender_address address() const { return {.port = network_->getPort(0)}; }
  const std::shared_ptr<UDPNetwork>& network() const { return network_; }

  // Work and condition take turns on the calling thread, so a condition can read the owner without
  // a lock. It is evaluated after each turn, and the result is false if it does not hold in time.
  [[nodiscard]] bool run_until(auto condition) {
    return wait_until([&] {
      worker_->request_poll();
      worker_->run_one();
      return condition();
    });
  }

  [[nodiscard]] bool run_until_accepted() {
    return run_until([&] { return owner.source != nullptr; });
  }

  // An error ends the wait early and makes the result false even if enough packets came. Use
  // run_until where an error is expected.
  [[nodiscard]] bool run_until_delivered(std::size_t packets) {
    return run_until([&] { return owner.deliveries.size() >= packets || !owner.errors.empty(); }) &&
           owner.errors.empty();
  }

  [[nodiscard]] bool run_until_seen(const test_sender& sender, auto condition) {
    return run_until([&] { return condition(sender.record()); });
  }

 private:
  struct forwarder : UDPAcceptorHandler {
    acceptor_reply on_udp_acceptor_message(const acceptor_request& request) override { return answer(request); }
    // Must be set before the first request, as calling an empty std::function throws.
    std::function<acceptor_reply(const acceptor_request&)> answer;
  };

  void listen_for_one_peer() {
    listener_ = std::make_shared<simple_acceptor_interface>(*worker_, pool_);
    listener_->set_message_handler(&acceptor);
    EXPECT_TRUE(listener_->start(std::vector<port_binding>{{.local_ip = "127.0.0.1"}}));
    network_ = listener_->network();
  }

  void listen_for_many_peers(bool dtls) {
    // network_ is read at the time of a request, so it may be assigned after this lambda is made.
    // The lambda holds a plain pointer to the rig.
    forwarder_->answer = [this](const acceptor_request& request) {
      acceptor_reply reply{.buffer = pool_->get_buffer()};
      return acceptor.on_udp_message(request, network_, reply) ? reply : acceptor_reply{};
    };
    network_ = std::make_shared<UDPNetwork>(worker_->io_context(), udp_network_settings{.pool = pool_});
    std::make_shared<UDPAcceptor>(forwarder_, network_, acceptor_settings{.use_dtls = dtls})->start();
    EXPECT_TRUE(network_->start_single({.local_ip = "127.0.0.1"}));
    if (!dtls) return;
    const auto files = certificate::self_signed().write(folder_.path());
    network_->set_dtls_owner();
    network_->enable_dtls_server({.key_file = files.key_file, .certificate_file = files.certificate_file});
  }

  // Declared first, so that it is counted before the rig builds anything.
  const std::int64_t sources_before_ = data_source::live_instances();
  const temporary_folder folder_;
  const std::shared_ptr<worker_thread> worker_ =
      std::make_shared<worker_thread>(worker_settings{.no_thread = true, .busy_poll = true});
  const std::shared_ptr<chunked_buffer_pool> pool_ = std::make_shared<chunked_buffer_pool>(
      buffer_pool_settings{.buffer_size = 1452, .buffers_per_chunk = 512, .single_threaded = true});
  const std::shared_ptr<forwarder> forwarder_ = std::make_shared<forwarder>();
  std::shared_ptr<simple_acceptor_interface> listener_;
  std::shared_ptr<UDPNetwork> network_;

 public:
  // The acceptor keeps to this owner and to the worker's io_context, so both are declared before
  // it and outlive it.
  push_owner owner;
  push_acceptor_2 acceptor{owner, worker_->io_context()};
};

// Rounds up to whole packets of 1316 bytes: 1316 bytes make 1 packet, 1317 make 2, and empty
// content makes 0.
inline std::size_t packets_in(const byte_vector& content) { return (content.size() + 1315) / 1316; }

}  // namespace ulvo::testing
