/*
 * Sets up a receiver and publishes it once it is connected, so readers do not meet a half-made
 * one.
 */
#include "client/api/stream_receiver.h"

#include <utility>

#include "client/api/status_mirror.h"

namespace ulvo {

ulvo_status stream_receiver::connect(const tcp_address& address) {
  auto receiver = std::make_shared<TsTcpReceiver>();
  receiver->start(address);
  const ts_receiver_state state = receiver->wait_state_change(connect_patience);
  if (state != ts_receiver_state::connected) {
    receiver->disconnect();
    // Still connecting means that the patience ran out.
    return state == ts_receiver_state::connecting ? ULVO_ERROR_TIMEOUT : ULVO_ERROR_NOT_CONNECTED;
  }
  receiver_.store(std::move(receiver));
  // Set after the pointer is stored, so a reader that sees the flag finds the receiver.
  held_ = true;
  return ULVO_OK;
}

void stream_receiver::disconnect() {
  const std::shared_ptr<TsTcpReceiver> receiver = get();
  if (!receiver) return;
  held_ = false;
  receiver_.store(nullptr);
  receiver->disconnect();
}

}  // namespace ulvo
