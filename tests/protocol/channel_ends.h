// A source that records what its channel tells it, and a channel whose transport is a list.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "packets.h"
#include "protocol/channel/sendrecv_logic.h"

namespace ulvo::testing {

struct recording_handler : sendrecv_handler {
  void on_message(const buffer_ptr& packet) override { note(media, copy_of(packet)); }
  void on_orva_reply(const buffer_ptr& reply) override { note(replies, copy_of(reply)); }
  void on_send_failed(const buffer_ptr& request, channel_error error) override {
    note(failures, std::pair(copy_of(request), error));
  }
  void on_recv_failed(channel_error error) override { note(failures, std::pair(byte_vector{}, error)); }
  void on_dtls_report_status(dtls_status status, bool turned_off) override {
    note(dtls_reports, std::pair(status, turned_off));
  }

  // The reply is one byte that counts the requests, so a second handling of a request shows.
  buffer_ptr on_orva_message(const buffer_ptr& request) override {
    note(requests, copy_of(request));
    buffer_ptr reply = message_of("00");
    reply.bytes().back() = static_cast<std::uint8_t>(requests.size());
    return reply;
  }

  void note(auto& list, auto event) {
    list.push_back(std::move(event));
    if (after_each_call) after_each_call();
  }

  std::vector<byte_vector> media;
  std::vector<byte_vector> requests;
  std::vector<byte_vector> replies;
  std::vector<std::pair<byte_vector, channel_error>> failures;
  std::vector<std::pair<dtls_status, bool>> dtls_reports;
  std::function<void()> after_each_call;
};

class listed_channel : public sendrecv_logic {
 public:
  explicit listed_channel(asio::io_context& io) : sendrecv_logic(io, true) {}

  // What was sent since the last call.
  std::vector<byte_vector> take_sent() { return std::exchange(sent_, {}); }

 private:
  bool send(std::span<const buffer_ptr> parts, bool /*synchronous*/) override {
    byte_vector& datagram = sent_.emplace_back();
    for (const buffer_ptr& part : parts) std::ranges::copy(part.bytes(), std::back_inserter(datagram));
    return true;
  }

  bool send_packet(const buffer_ptr& first, const buffer_ptr& second, const buffer_ptr& third,
                   bool synchronous) override {
    return send(std::array{first, second, third}, synchronous);
  }

  std::vector<byte_vector> sent_;
};

// A started channel with SSRC 0x04030201, and its owner.
struct channel_end {
  explicit channel_end(asio::io_context& io) : channel(std::make_shared<listed_channel>(io)) {
    channel->set_ssrc(0x04030201);
    channel->start(owner);
  }

  bool receive(byte_view datagram) const { return channel->handle_new_packet(copy_to_buffer(datagram)); }

  std::shared_ptr<recording_handler> owner = std::make_shared<recording_handler>();
  std::shared_ptr<listed_channel> channel;
};

}  // namespace ulvo::testing
