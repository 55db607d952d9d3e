// The server's side of one pulling receiver: key exchange, pull, change of stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/sender/roles/sender_role.h"

#include "support/sender/crypto/key_agreement.h"
#include "support/sender/roles/pull_policy.h"
#include "support/sender/roles/rendition_join.h"

namespace ulvo::testing::sending {

// The callbacks of the path and the channel capture this object's address, so it must stay where
// it was built.
class pull_client {
 public:
  /// Gives the running session of the receiver with this unique id, if any.
  using session_finder = std::function<std::shared_ptr<stream_session>(const std::string& unique_id)>;

  pull_client(sender_context& context, pull_policy& policy, path_ends ends, session_finder find_session);

  void receive(octet_view datagram);
  void advance(steady_clock::time_point now);

  // The handle refers to members of this client and must not outlive it.
  link_handle link() { return {path_, channel_, session_.get()}; }
  const std::shared_ptr<stream_session>& session() const { return session_; }
  const endpoint& peer() const { return path_.peer(); }
  // Empty until a pull that is not a change of stream is accepted.
  const std::string& unique_id() const { return unique_id_; }
  // Stays true once a pull was accepted, even if a later one is refused.
  bool accepted() const { return accepted_; }
  steady_clock::time_point last_heard() const { return last_heard_; }

 private:
  struct agreed_key {
    octets public_key;
    octets secret;
  };

  void on_packet(octet_view packet);
  octets on_request(const seen_message& request, bool repeated);
  octets exchange_keys(const seen_message& request);
  void consider(const seen_pull& pull);
  octets answer(const seen_pull& pull);
  pull_reply accept(const seen_pull& pull);
  void start_stream(const seen_pull& pull, const std::optional<agreed_key>& agreed);
  void abandon_join();
  std::optional<agreed_key> agree(key_group group, const octets& peer_key) const;

  sender_context& context_;
  pull_policy& policy_;
  session_finder find_session_;
  media_sink send_media_;
  peer_path path_;
  control_channel channel_;
  // Declared after the sink and the channel, which its constructor is given. Shared, so a joining
  // client can hold on to it.
  std::shared_ptr<stream_session> session_;
  // The outcome of the last pull that was not a repeat. Its content is null for a refusal.
  pull_verdict verdict_;
  // Set from consider() until the next new pull or a disconnect. It can hold back both the reply
  // and the media.
  std::optional<rendition_join> join_;
  std::string unique_id_;
  bool accepted_ = false;
  steady_clock::time_point last_heard_ = steady_clock::now();
};

}  // namespace ulvo::testing::sending
