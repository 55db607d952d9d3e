// Whether, when and how a client connects again after it has lost a connection.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "client/core/client_error.h"
#include "client/core/client_settings.h"
#include "platform/asio.h"

namespace ulvo {

// Any thread may call it, with any lock held.
class reconnect_plan {
 public:
  using timer_handler = std::function<void(const boost::system::error_code&)>;

  explicit reconnect_plan(asio::io_context& io) : timer_(io) {}

  // Keeps the request if it asks for reconnects.
  void remember(const connect_request& request);
  // What to connect with; nothing if there is no plan.
  std::optional<connect_request> request() const;

  // Starts the timer, and gives its delay, which doubles each time. Ends the plan if the error rules it out.
  std::optional<std::chrono::milliseconds> schedule(client_error error, timer_handler on_timer);

  // Starts the delays afresh.
  void on_connected();
  // True if there was a plan.
  bool cancel();

 private:
  static constexpr std::chrono::milliseconds first_delay{100};
  static constexpr std::chrono::milliseconds longest_delay = 128 * first_delay;

  mutable std::mutex mutex_;
  asio::steady_timer timer_;
  std::optional<connect_request> request_;
  std::chrono::milliseconds next_delay_ = first_delay;
};

}  // namespace ulvo
