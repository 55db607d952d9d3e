// Lets the network layer, which knows neither handles nor the C API's types, call an application's datagram functions.
#pragma once

#include <memory>

#include "network/udp/custom_io.h"
#include "ulvo.h"

namespace ulvo {

struct application_io {
  ulvo_handle* handle = nullptr;
  ulvo_read_function read = nullptr;
  void* read_context = nullptr;
  ulvo_send_function send = nullptr;
  void* send_context = nullptr;
};

// The record, and any copy of it, works as long as the pointer is held.
std::shared_ptr<const custom_io_params> adapt_custom_io(const application_io& io);

}  // namespace ulvo
