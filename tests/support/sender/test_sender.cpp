/*
 * Gives tests a handle on a sender that runs on its event loop. The engine owns the shared
 * context, the loop and one role, which either pushes or serves pulls. Methods that read or change
 * running state take the loop's lock first, then reach connections through the role's links or
 * sessions. Per-link calls act on every path, while per-session calls act once for each stream.
 */
#include "support/sender/test_sender.h"

#include <thread>
#include <utility>

#include "support/sender/roles/pull_server.h"
#include "support/sender/roles/push_sender.h"

namespace ulvo::testing {

class test_sender::engine {
 public:
  explicit engine(sender_settings settings) : context(std::move(settings)) {
    if (context.settings.push) {
      role = std::make_unique<sending::push_sender>(context, loop);
    } else {
      role = std::make_unique<sending::pull_server>(context, loop);
    }
    // Must come last: the callback uses `role`, which has to be set before the loop can call it.
    loop.start([this](sending::steady_clock::time_point now) { role->advance(now); });
  }

  // Stops the loop before any member goes. `role` is destroyed first, and a loop still running
  // would call `advance` on it.
  ~engine() { loop.stop(); }

  // Declared first because the role is given references to the context and the loop, so both must
  // outlive it.
  sending::sender_context context;
  sending::event_loop loop;
  std::unique_ptr<sending::sender_role> role;
};

test_sender::test_sender(sender_settings settings) : engine_(std::make_unique<engine>(std::move(settings))) {}

// Defined here, where `engine` is a complete type, as `unique_ptr` needs to delete it.
test_sender::~test_sender() = default;

std::uint16_t test_sender::port() const { return engine_->role->port(); }

std::string test_sender::url(const std::string& stream) const {
  return "ulvo://127.0.0.1:" + std::to_string(port()) + "/" + stream;
}

sender_record test_sender::record() const {
  // Held until the copy is made, so the caller gets a consistent snapshot.
  const auto held = engine_->loop.lock();
  return engine_->context.record;
}

// The condition sees a copy and runs without the lock, so it may call the sender. It is tested at
// least once, even with a timeout of zero.
bool test_sender::wait_for(const std::function<bool(const sender_record&)>& condition,
                           std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition(record())) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void test_sender::set_path(const sender_path& path) {
  const auto held = engine_->loop.lock();
  // Kept in the settings too, besides being applied to the present links.
  engine_->context.settings.path = path;
  for (const sending::link_handle& link : engine_->role->links()) link.path.set_conditions(path);
}

void test_sender::set_link_path(std::size_t link, const sender_path& path) {
  const auto held = engine_->loop.lock();
  // Throws `std::out_of_range` for an unknown link, and leaves the path in the settings as it is.
  engine_->role->links().at(link).path.set_conditions(path);
}

void test_sender::set_silent(bool silent) {
  const auto held = engine_->loop.lock();
  engine_->context.silent = silent;
}

void test_sender::set_payload_limit(std::uint64_t limit) {
  const auto held = engine_->loop.lock();
  engine_->context.settings.media.payload_limit = limit;
}

void test_sender::send_media_to(const sender_address& address) {
  sending::make_endpoint(address.host, address.port);  // A bad address throws here, not on the sender's thread.
  const auto held = engine_->loop.lock();
  engine_->context.media_target = address;
}

void test_sender::send_request(const octets& message, reply_wanted reply) {
  const auto held = engine_->loop.lock();
  // Goes by session, so a stream spread over several links gets the request once, on its session's
  // channel.
  for (const sending::session_handle& each : engine_->role->sessions()) each.channel.send(message, reply);
}

void test_sender::send_datagram(const octets& datagram) {
  const auto held = engine_->loop.lock();
  for (const sending::link_handle& link : engine_->role->links()) link.path.send(datagram);
}

void test_sender::send_forged(const octets& datagram) {
  const auto held = engine_->loop.lock();
  for (const sending::link_handle& link : engine_->role->links()) link.path.send_forged(datagram);
}

std::uint32_t test_sender::media_ssrc() const {
  const auto held = engine_->loop.lock();
  const std::vector<sending::link_handle> links = engine_->role->links();
  // 0 means that there is no link yet.
  return links.empty() ? 0 : links.front().channel.ssrc();
}

void test_sender::announce_stream() {
  const auto held = engine_->loop.lock();
  for (const sending::session_handle& each : engine_->role->sessions()) each.session.announce();
}

void test_sender::disconnect(std::uint32_t reason) {
  const auto held = engine_->loop.lock();
  // The disconnects go out before the sessions end, and on each link, as a bonded stream has
  // several.
  for (const sending::link_handle& link : engine_->role->links()) link.channel.send_disconnect(reason);
  for (const sending::session_handle& each : engine_->role->sessions()) each.session.end();
}

void test_sender::disconnect_link(std::size_t link, std::uint32_t reason) {
  const auto held = engine_->loop.lock();
  const sending::link_handle leaving = engine_->role->links().at(link);
  leaving.channel.send_disconnect(reason);
  // Null for a link of a bonded push: the stream goes on over the other links.
  if (leaving.carries_alone != nullptr) leaving.carries_alone->end();
}

}  // namespace ulvo::testing
