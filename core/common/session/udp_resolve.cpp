/*
 * Looks up a UDP endpoint through udp_resolver and turns its success flag into an optional, so
 * that a failed lookup reaches the caller as an empty result.
 */
#include "session/udp_resolve.h"

#include "foundation/log/log.h"
#include "network/udp/resolver.h"

namespace ulvo {

std::optional<asio::ip::udp::endpoint> udp_resolve_impl(const std::string& host, std::uint16_t port) {
  ULVO_LOG_DEBUG(log_module::general) << "client_session::udp_resolve_impl resolving " << host << ":" << port << " ...";
  asio::ip::udp::endpoint endpoint;
  boost::system::error_code error;
  // The returned flag decides the outcome; `error` only supplies the text for the log.
  if (!udp_resolver::resolve(host, port, endpoint, error)) {
    ULVO_LOG_WARNING(log_module::general)
        << "client_session::udp_resolve_impl error resolving host " << host << " error=" << error.message();
    return std::nullopt;
  }
  ULVO_LOG_INFO(log_module::general) << "client_session::udp_resolve_impl resolving ok. addr=" << endpoint;
  return endpoint;
}

}  // namespace ulvo
