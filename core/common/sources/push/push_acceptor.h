// Decides, together with its owner, whether a sender that pushes a stream is taken, answers it, and turns an accepted
// push into a running source. Make it the message handler of a listener; it runs on that listener's thread and keeps
// nothing from one request to the next.
//
// It is the status handler of each source that it builds until the owner links its own, so it must outlive the
// running sources for which the owner does not.
#pragma once

#include <memory>
#include <optional>

#include "foundation/fec_settings.h"
#include "platform/asio_fwd.h"
#include "protocol/acceptor/acceptors_interface_handler.h"
#include "sources/push/push_accept_record.h"
#include "sources/push/push_acceptor_handler.h"
#include "sources/source_handlers.h"

namespace ulvo {

struct push_request;

struct push_acceptor_settings {
  bool skip_qos_service = false;  // The sources run no timer for their QoS chains.
  bool pid_stats_enabled = true;
};

class push_acceptor_2 final : public acceptors_interface_handler, public network_source_status_handler {
 public:
  // The sources run on `io`.
  push_acceptor_2(push_acceptor_handler& handler, asio::io_context& io, const push_acceptor_settings& settings = {})
      : handler_(handler), io_(io), settings_(settings) {}

  // The most FEC that a sender is granted. Without limits it gets what it asks for.
  void set_fec_settings(const fec_settings& limits) { fec_limits_ = limits; }

  bool on_udp_message(const acceptor_request& request, const std::shared_ptr<UDPNetwork>& network,
                      acceptor_reply& reply) override;
  void on_network_source_fatal_error(std::shared_ptr<data_source> source) override;

 private:
  data_error ask_owner(const push_request& request, push_accept_record& terms);
  // Starts the source and hands it over, or refuses the peer after all. False when the reply does not fit.
  bool accept(const push_request& request, const push_accept_record& terms, const buffer_ptr& reply);

  push_acceptor_handler& handler_;
  asio::io_context& io_;
  const push_acceptor_settings settings_;
  std::optional<fec_settings> fec_limits_;
};

}  // namespace ulvo
