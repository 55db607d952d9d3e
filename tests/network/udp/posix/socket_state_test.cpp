// What only the kernel's own view of a socket shows, and failures that only a descriptor can provoke.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "network/udp/loopback.h"
#include "network/udp/udp_network_simple.h"
#include "support/captured_log.h"

namespace ulvo::testing {
namespace {

using SocketState = loopback_test;

int ip_option(const UDPNetwork& network, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(getsockopt(network.get_socket()->native_handle(), IPPROTO_IP, name, &value, &size), 0);
  return value;
}

TEST_F(SocketState, TheKernelHasTheTypeOfServiceAndTheRuleOnFragments) {
  const auto network = make<UDPNetwork>(io, udp_network_settings{});
  network->set_socket_options({.default_tos = 0x20});
  ASSERT_TRUE(network->start_single(any_loopback_port));
  EXPECT_EQ(ip_option(*network, IP_TOS), 0x20);
  EXPECT_EQ(ip_option(*network, IP_MTU_DISCOVER), IP_PMTUDISC_DONT);

  network->stop();
  ASSERT_TRUE(network->start_single({.local_ip = "127.0.0.1", .tos = 0xB8}, {.dont_fragment = true}));
  EXPECT_EQ(ip_option(*network, IP_TOS), 0xB8);
  EXPECT_EQ(ip_option(*network, IP_MTU_DISCOVER), IP_PMTUDISC_DO);
}

TEST_F(SocketState, AFailedReadIsLoggedAndReportedToTheHandler) {
  const auto network = make<UDPNetworkSimple>(*worker, make_pool(), UDPNetworkSimple::dtls_client_mode::off);
  ASSERT_TRUE(network->start_single(any_loopback_port));
  network->addHandler(peer.address(), handler);
  const int file = open("/dev/null", O_RDONLY);
  ASSERT_GE(dup2(file, network->get_socket()->native_handle()), 0);
  close(file);

  const captured_log log(log_level::error);
  EXPECT_EQ(network->receive(0), 0);
  EXPECT_THAT(handler->errors, ElementsAre(ENOTSOCK));
  EXPECT_TRUE(log.contains("The descriptor is not a socket."));
}

}  // namespace
}  // namespace ulvo::testing
