#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/unicast.hpp>

#include <set>

#include "loopback.h"
#include "network/udp/local_adapters.h"
#include "network/udp/packet_rate.h"
#include "network/udp/resolver.h"
#include "network/udp/socket_provider.h"

namespace ulvo::testing {
namespace {

using asio::ip::make_address;

bool has_ipv6() {
  asio::io_context io;
  boost::system::error_code error;
  asio::ip::udp::socket(io).open(asio::ip::udp::v6(), error);
  return !error;
}

template <typename Option>
int option_of(const UDPSocketProvider& provider) {
  Option option;
  provider.get_socket()->use([&](udp_socket::asio_socket& socket) { socket.get_option(option); });
  return option.value();
}

TEST(SocketProvider, ChoosesTheLocalAddress) {
  const std::string wildcard = has_ipv6() ? "::" : "0.0.0.0";
  const std::vector<std::pair<socket_settings, std::optional<std::string>>> cases{
      {{}, wildcard},
      {{.remote_ip = "192.0.2.1", .local_ip = ""}, wildcard},
      {{.remote_ip = "2001:db8::1"}, wildcard},
      {{.remote_ip = "192.0.2.1"}, "0.0.0.0"},
      {{.remote_ip = ""}, "0.0.0.0"},
      {{.local_ip = "Localhost"}, "127.0.0.1"},
      {{.local_ip = "localhost"}, std::nullopt},
      {{.remote_ip = "example.com"}, std::nullopt}};
  asio::io_context io;
  for (const auto& [settings, expected] : cases) {
    SCOPED_TRACE(settings.remote_ip.value_or("none") + " " + settings.local_ip.value_or("none"));
    UDPSingleSocketProvider provider(io);
    ASSERT_EQ(provider.Create(settings), expected.has_value());
    EXPECT_EQ(provider.local_port() != 0, expected.has_value());
    EXPECT_EQ(provider.get_bind_endpoint(), udp_endpoint(make_address(expected.value_or("0.0.0.0")), 0));
  }
}

TEST(SocketProvider, SetsTheTtlAndSkipsOneThatDoesNotFit) {
  asio::io_context io;
  UDPSingleSocketProvider provider(io);
  ASSERT_TRUE(provider.Create({.local_ip = "127.0.0.1", .ttl = 17}));
  EXPECT_EQ(option_of<asio::ip::unicast::hops>(provider), 17);
  ASSERT_TRUE(provider.Create({.local_ip = "127.0.0.1", .ttl_is_multicast = true, .ttl = 17}));
  EXPECT_EQ(option_of<asio::ip::multicast::hops>(provider), 17);
  ASSERT_TRUE(provider.Create({.local_ip = "127.0.0.1", .ttl_is_multicast = true, .ttl = 300}));
  EXPECT_EQ(option_of<asio::ip::multicast::hops>(provider), 1);
}

// Where a free port is asked for, address reuse must not let the system give one port to two of our sockets: the
// datagrams for one would then reach the other.
TEST(SocketProvider, GivesEverySocketThatAsksForAnyPortAPortOfItsOwn) {
  asio::io_context io;
  std::vector<std::unique_ptr<UDPSingleSocketProvider>> providers;
  std::set<std::uint16_t> ports;
  for (int count = 0; count < 1000; ++count) {
    auto& provider = providers.emplace_back(std::make_unique<UDPSingleSocketProvider>(io));
    ASSERT_TRUE(provider->Create({.local_ip = "127.0.0.1"}));
    EXPECT_TRUE(ports.insert(provider->local_port()).second) << "port " << provider->local_port() << " twice";
  }
}

TEST(SocketProvider, ASharedSocketIsClosedByItsLastUser) {
  asio::io_context io;
  UDPSharedSocketProvider first(io);
  UDPSharedSocketProvider second(io);
  ASSERT_TRUE(first.Create({.local_ip = "127.0.0.1"}));
  ASSERT_TRUE(second.Create({.local_ip = "127.0.0.1"}));
  EXPECT_NE(first.local_port(), second.local_port());

  const socket_settings same_port{.local_port = first.local_port(), .local_ip = "127.0.0.1"};
  ASSERT_TRUE(second.Create(same_port));
  const auto socket = first.get_socket();
  EXPECT_EQ(second.get_socket(), socket);
  first.close();
  first.close();
  EXPECT_TRUE(socket->is_open());
  second.close();
  EXPECT_FALSE(socket->is_open());
  EXPECT_TRUE(UDPSingleSocketProvider(io).Create(same_port));
}

TEST(Resolver, TakesLiteralsAsTheyAreAndAsksTheSystemForNames) {
  udp_endpoint out;
  boost::system::error_code error = asio::error::fault;
  for (const auto& [host, address] :
       {std::pair{"localhost", "127.0.0.1"}, {"192.0.2.7", "192.0.2.7"}, {"::1", "::1"}}) {
    EXPECT_TRUE(udp_resolver::resolve(host, 2088, out, error));
    EXPECT_EQ(out, udp_endpoint(make_address(address), 2088));
    EXPECT_FALSE(error);
  }

  asio::ip::tcp::endpoint named;
  EXPECT_TRUE(tcp_resolver::resolve("LOCALHOST", 80, named, error));
  EXPECT_TRUE(named.address().is_loopback());
  EXPECT_EQ(named.port(), 80);

  // A label this long is refused before any name server is asked.
  EXPECT_FALSE(udp_resolver::resolve(std::string(300, 'x'), 2088, out, error));
  EXPECT_TRUE(error);
  EXPECT_EQ(out, udp_endpoint(make_address("0.0.0.0"), 2088));
}

TEST(LocalAdapters, KeepsEachAdaptersFirstRoutableAddresses) {
  const std::vector<platform::adapter_address> all{
      {"B", make_address("2001:db8::2")},      {"B", make_address("192.0.2.2")},
      {"B", make_address("192.0.2.3")},        {"A", make_address("fe80::1")},
      {"A", make_address("2001:db8::1")},      {"A", make_address("192.0.2.1")},
      {"idle", make_address("169.254.10.20")}, {"idle", make_address("::ffff:127.0.0.9")},
      {"loopback", make_address("127.0.0.1")}, {"loopback", make_address("::1")}};
  EXPECT_EQ(usable_adapter_addresses(all),
            (adapter_address_map{{"A", {"192.0.2.1"}}, {"B", {"192.0.2.2", "2001:db8::2"}}}));
}

TEST(LocalAdapters, TheSystemsTableHasLoopbackAndTheListHasNot) {
  EXPECT_THAT(platform::list_adapter_addresses().value(),
              ::testing::Contains(::testing::Field(&platform::adapter_address::address, make_address("127.0.0.1"))));
  EXPECT_THAT(local_adapter_addresses().value(), ::testing::Not(::testing::Contains("127.0.0.1")));
}

TEST(PacketRate, HasADefaultAndACeiling) {
  EXPECT_THAT((std::array{clamp_to_32768(0), clamp_to_32768(1), clamp_to_32768(40000), clamp_to_1m(40000),
                          clamp_to_1m(2000000)}),
              ElementsAre(2048, 1, 32768, 40000, 1048576));
}

}  // namespace
}  // namespace ulvo::testing
