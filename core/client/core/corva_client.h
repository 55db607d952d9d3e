// What a handle holds: the owner of one client core, with the settings for accepting RIST main-profile streams and
// the ways of reading whole frames. Everything else is the core's, behind the arrow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "client/core/corva_client_impl.h"

namespace ulvo {

enum class frame_outcome { copied, not_ready, no_connection, buffer_too_small };

struct frame_copy {
  frame_outcome outcome = frame_outcome::not_ready;
  output_frame frame;  // Its buffer tells the size, also when that was too much.
};

class Corva_client {
 public:
  Corva_client() : Corva_client(std::make_unique<Corva_client_impl>()) {}
  explicit Corva_client(std::unique_ptr<Corva_client_impl> impl) : impl_(std::move(impl)) {}

  Corva_client_impl& operator*() const { return *impl_; }
  Corva_client_impl* operator->() const { return impl_.get(); }

  void configure_rist_main_accept(rist_main_accept_settings settings) { rist_main_accept_ = std::move(settings); }
  // With the settings above in place of the request's.
  bool accept(accept_request request);
  std::string local_nic() const { return impl_->configuration().current().local_nic; }

  bool configure_single_channel(std::string name, std::uint64_t bitrate);
  bool disconnect() { return impl_->disconnect(data_error::stopped); }

  // Copies one whole frame. A frame that does not fit stays for the next call.
  frame_copy read_frame(byte_span room);

 private:
  rist_main_accept_settings rist_main_accept_;
  const std::unique_ptr<Corva_client_impl> impl_;
};

}  // namespace ulvo
