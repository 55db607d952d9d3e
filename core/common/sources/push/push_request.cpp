/*
 * Turns a datagram into a push_request, or into nothing when it is no push or one of an
 * unsupported kind. The header's id is checked first, and then a single reader goes through the
 * packet block by block. The order of the reads is therefore the order of the blocks in the
 * packet. The details of the listening socket are added, so that the later steps need only the
 * request.
 */
#include "sources/push/push_request.h"

#include <sstream>

#include "network/udp/udp_network.h"
#include "protocol/encoding/message_io.h"

namespace ulvo {
namespace {

// The values are read once, for the socket with this index, and do not follow later changes. The
// request also holds a share in the network, which keeps it alive as long as the request.
listening_socket describe_socket(const std::shared_ptr<UDPNetwork>& network, int index) {
  return {.network = network,
          .local = {.nic = network->get_local_interface(index),
                    .alt_nic = network->get_local_device(index),
                    .port = network->get_local_port(index)},
          .custom_mtu = network->get_custom_mtu(index),
          .dtls = network->runs_dtls_servers()};
}

// A push has both blocks, whatever the first one announces.
source_description read_description(message_reader& in, const push_source_msg& message, const udp_endpoint& sender) {
  // Members in braces are initialised in the order written, so the info block is read before the
  // extra one. Moving these lines would change what is read from where.
  source_description description{.info = in.read<source_info>(),
                                 .extra = in.read<source_extra>(),
                                 .sender = {.application_number = application_number(message.application),
                                            .application_type = application_type(message.application),
                                            .build = message.header.sender_build,
                                            .brand = message.brand},
                                 .address = (std::ostringstream() << sender).str()};
  // There is no secret yet that a key could have been wrapped with.
  description.info.wrapped_key.clear();
  return description;
}

}  // namespace

std::optional<push_request> read_push_request(const acceptor_request& datagram,
                                              const std::shared_ptr<UDPNetwork>& network) {
  if (!is_push_request(read_message<message_header>(datagram.packet).id)) return std::nullopt;
  message_reader in(datagram.packet);
  const auto message = in.read<push_source_msg>();
  // The kind is known only once the whole message has been read, so the id check above cannot
  // replace this one.
  if (message.unsupported_kind) return std::nullopt;
  // Here too the order counts: the description has to be read before the peer record, because both
  // take their data from the same reader.
  return push_request{.datagram = datagram,
                      .socket = describe_socket(network, static_cast<int>(datagram.socket_index)),
                      .message = message,
                      .description = read_description(in, message, datagram.sender),
                      .record = in.read_if<peer_record>(message.has_peer_record)};
}

}  // namespace ulvo
