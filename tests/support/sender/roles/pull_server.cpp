/*
 * Serves several pulling receivers on one port. A datagram goes to the client of its source
 * address, which is created if there is none yet, and advance() drives the clients and drops the
 * silent ones. The clients share the policy, and so its script of answers, and reach each other's
 * sessions through a finder used for joins.
 */
#include "support/sender/roles/pull_server.h"

#include <algorithm>

namespace ulvo::testing::sending {
namespace {

constexpr std::chrono::seconds client_timeout{30};

}  // namespace

pull_server::pull_server(sender_context& context, event_loop& loop)
    : context_(context),
      policy_(context),
      port_(loop, make_endpoint(context.settings.pulls.host, context.settings.pulls.port),
            [this](octet_view datagram, const endpoint& from) { client_at(from).receive(datagram); }) {
  if (context.settings.dtls) dtls_.emplace(dtls_role::server, *context.settings.dtls);
}

void pull_server::advance(steady_clock::time_point now) {
  // Done first, so that a client silent for more than 30 seconds is not advanced again. Its
  // session lives on if someone else still shares it.
  clients_.remove_if([&](const pull_client& client) { return now - client.last_heard() > client_timeout; });
  for (pull_client& client : clients_) client.advance(now);
}

std::vector<link_handle> pull_server::links() {
  std::vector<link_handle> all;
  for (pull_client& client : clients_) all.push_back(client.link());
  return all;
}

// Clients that have only exchanged keys or been refused are left out.
std::vector<session_handle> pull_server::sessions() {
  std::vector<session_handle> all;
  for (pull_client& client : clients_) {
    if (client.accepted()) all.push_back({*client.session(), client.link().channel});
  }
  return all;
}

pull_client& pull_server::client_at(const endpoint& peer) {
  const auto known = std::ranges::find(clients_, peer, &pull_client::peer);
  if (known != clients_.end()) return *known;
  // The list never moves its elements, which the clients' callbacks and the references given out
  // here rely on.
  return clients_.emplace_back(context_, policy_, path_ends{port_, peer, dtls_ ? &*dtls_ : nullptr},
                               [this](const std::string& unique_id) { return running_session(unique_id); });
}

// The newest, since a receiver that was cut off leaves a session with the same id behind.
std::shared_ptr<stream_session> pull_server::running_session(const std::string& unique_id) const {
  // Searched from the end, where new clients are added. Clients whose session has no flow are
  // passed over, even if they are newer.
  const auto found = std::find_if(clients_.rbegin(), clients_.rend(), [&](const pull_client& client) {
    return client.unique_id() == unique_id && client.session()->flow() != nullptr;
  });
  return found == clients_.rend() ? nullptr : found->session();
}

}  // namespace ulvo::testing::sending
