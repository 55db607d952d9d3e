#include "client/api/handle.h"

#include <exception>
#include <utility>

#include "foundation/log/log.h"

ulvo_handle::ulvo_handle()
    : ulvo_handle(std::make_unique<ulvo::ulvo_pseudo_client>(), std::make_unique<ulvo::Corva_client_impl>()) {}

ulvo_handle::ulvo_handle(std::unique_ptr<ulvo::ulvo_pseudo_client> status_mirror,
                         std::unique_ptr<ulvo::Corva_client_impl> core)
    : mirror(std::move(status_mirror)), client(std::move(core)) {
  client->set_handler(mirror.get());
}

ulvo_handle::~ulvo_handle() {
  ulvo::api_call([this] { return ulvo::ok_or(ULVO_ERROR_NOT_CONNECTED, disconnect()); });
}

bool ulvo_handle::disconnect() {
  receiver.disconnect();
  return client.disconnect();
}

namespace ulvo {
namespace {

// To be called from a handler, which keeps the text alive.
const char* describe_current_exception() noexcept {
  try {
    throw;
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

ulvo_status report_exception() noexcept {
  const char* const description = describe_current_exception();
  try {
    ULVO_LOG_ERROR(log_module::general) << "ulvo - exception caught. ex=" << description;
  } catch (...) {
    // Without the memory for a log line, the status has to do.
  }
  return ULVO_ERROR_FAILED;
}

}  // namespace ulvo
