#include "network/udp/resolver.h"

#include <exception>
#include <iterator>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

template <typename Protocol>
bool resolve_name(const std::string& host, typename Protocol::endpoint& out, boost::system::error_code& error) {
  asio::io_context io;
  typename Protocol::resolver resolver(io);
  // No flags: the default ones leave out the families that no adapter is configured for.
  const auto results = resolver.resolve(host, "", asio::ip::resolver_base::flags(), error);
  if (error || results.empty()) return false;

  out = {results.begin()->endpoint().address(), out.port()};
  for (auto further = std::next(results.begin()); further != results.end(); ++further) {
    const asio::ip::address address = further->endpoint().address();
    ULVO_LOG_INFO(log_module::general) << "resolver_impl - resolved " << (address.is_v4() ? "v4" : "v6") << " address "
                                       << address;
  }
  return true;
}

}  // namespace

template <typename Protocol>
bool resolver_impl<Protocol>::resolve(const std::string& host, std::uint16_t port, typename Protocol::endpoint& out,
                                      boost::system::error_code& error) {
  try {
    out = {asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, error), port};
    return !error || resolve_name<Protocol>(host, out, error);
  } catch (const std::exception&) {
    return false;
  }
}

template struct resolver_impl<asio::ip::udp>;
template struct resolver_impl<asio::ip::tcp>;

}  // namespace ulvo
