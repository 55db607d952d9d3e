// Serves pulls on one port, with a client for each address that it hears from.
#pragma once

#include <list>
#include <optional>

#include "support/sender/roles/pull_client.h"

namespace ulvo::testing::sending {

class pull_server final : public sender_role {
 public:
  pull_server(sender_context& context, event_loop& loop);

  std::uint16_t port() const override { return port_.number(); }
  void advance(steady_clock::time_point now) override;
  std::vector<link_handle> links() override;
  std::vector<session_handle> sessions() override;

 private:
  pull_client& client_at(const endpoint& peer);
  std::shared_ptr<stream_session> running_session(const std::string& unique_id) const;

  sender_context& context_;
  pull_policy policy_;
  std::optional<dtls_context> dtls_;
  udp_port port_;
  std::list<pull_client> clients_;
};

}  // namespace ulvo::testing::sending
