// What stands behind the C API's handles, and the guards through which its functions reach it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "client/api/kept_text.h"
#include "client/api/status_mirror.h"
#include "client/api/stream_receiver.h"
#include "client/core/corva_client.h"
#include "ulvo.h"

namespace ulvo {

struct client_identifiers {
  node_guid client_id;
  session_guid session_id;
};

}  // namespace ulvo

struct ulvo_handle {
  ulvo_handle();
  // Installs the mirror as the core's handler.
  ulvo_handle(std::unique_ptr<ulvo::ulvo_pseudo_client> status_mirror, std::unique_ptr<ulvo::Corva_client_impl> core);
  // Ends the connection first.
  virtual ~ulvo_handle();

  // Ends whichever connection there is, and tells whether it was the core's.
  bool disconnect();
  bool is_connected() const { return mirror->status() == ulvo::connection_status::connected; }
  // Whether deleting the handle on this thread would end the thread itself: one of its own callbacks', or for a
  // group, one of its members'.
  virtual bool is_own_thread() const { return client->is_reporting_thread(); }

  bool group_member = false;  // Then the group deletes it, and the caller may not.

  std::optional<ulvo::client_identifiers> identifiers;  // As configured.
  ulvo::adaptive_settings adaptive = ulvo::default_adaptive_settings;
  ulvo::kept_text cipher_description;
  ulvo::kept_text certificate_description;
  ulvo::stream_receiver receiver;
  const std::unique_ptr<ulvo::ulvo_pseudo_client> mirror;
  // Last, so that its thread, whose callbacks may use all of the above, ends first.
  ulvo::Corva_client client;
};

namespace ulvo {

// For a handler of any exception: logs it, and gives the status to return in its place.
ulvo_status report_exception() noexcept;

// Every function of the C API runs inside one of these three, so that no exception leaves it.
ulvo_status api_call(auto body) noexcept {
  try {
    return body();
  } catch (...) {
    return report_exception();
  }
}

ulvo_status with_handle(const ulvo_handle* handle, auto body) noexcept {
  return handle != nullptr ? api_call(body) : ULVO_ERROR_NOT_INITIALIZED;
}

ulvo_status while_connected(const ulvo_handle* handle, auto body) noexcept {
  return with_handle(handle, [&]() -> ulvo_status {
    if (!handle->is_connected()) return ULVO_ERROR_NOT_CONNECTED;
    return body();
  });
}

constexpr ulvo_status ok_or(ulvo_status failure, bool succeeded) { return succeeded ? ULVO_OK : failure; }

inline std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// For the outputs that are optional.
template <typename Output>
void set_if_given(Output* output, auto value) {
  if (output != nullptr) *output = static_cast<Output>(value);
}

}  // namespace ulvo
