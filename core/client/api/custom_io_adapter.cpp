#include "client/api/custom_io_adapter.h"

namespace ulvo {
namespace {

int read_datagram(void* /*handle*/, void* data, int capacity, void* sender, void* argument) {
  const auto& io = *static_cast<const application_io*>(argument);
  return io.read(io.handle, data, capacity, static_cast<sockaddr*>(sender), io.read_context);
}

int send_datagram(void* /*handle*/, const void* data, int length, const void* destination, void* argument) {
  const auto& io = *static_cast<const application_io*>(argument);
  return io.send(io.handle, data, length, static_cast<const sockaddr*>(destination), io.send_context);
}

struct adapter {
  explicit adapter(const application_io& given) : io(given) {}

  application_io io;
  const custom_io_params params{
      .read = read_datagram, .send = send_datagram, .read_argument = &io, .send_argument = &io, .handle = io.handle};
};

}  // namespace

std::shared_ptr<const custom_io_params> adapt_custom_io(const application_io& io) {
  const auto owner = std::make_shared<adapter>(io);
  return {owner, &owner->params};
}

}  // namespace ulvo
