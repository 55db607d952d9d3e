/*
 * Builds the state that a sender's parts share and rejects settings that can't work. The
 * constructor first moves the streams out of the settings, and the later steps read them from
 * `streams`. It also settles whether the key is parsed from the settings or left to be agreed.
 */
#include "support/sender/sender_context.h"

#include <algorithm>
#include <stdexcept>

#include "support/sender/media/packet_history.h"
#include "support/sender/media/parity_encoder.h"

namespace ulvo::testing::sending {
namespace {

// Touching new memory is slow enough on a virtual machine to halve a fast stream's rate, so that is
// done before the stream starts.
std::vector<octets> touched_buffers(const stream_content& stream) {
  constexpr std::uint64_t fast_bitrate = 100'000'000;
  constexpr std::size_t room_for_headers = 32;
  if (stream.sending_bitrate() < fast_bitrate) return {};
  const sender_stream& settings = stream.settings();
  std::size_t count = packet_history::narrow_window;
  // Finite content needs no more buffers than it has full payloads: 131,600 bytes at 1316 make
  // 100, if the window is no smaller. Looped or supplied content has no such bound and gets the
  // whole window.
  if (!settings.loop && !settings.payloads) count = std::min(count, settings.content.size() / settings.payload_size);
  return std::vector<octets>(count, octets(settings.payload_size + room_for_headers));
}

}  // namespace

sender_context::sender_context(sender_settings chosen) : settings(std::move(chosen)) {
  for (sender_stream& stream : std::exchange(settings.streams, {})) streams.emplace_back(std::move(stream));
  // The empty test must come first, as front() needs an element.
  if (settings.push && (streams.empty() || streams.front().settings().on_demand)) {
    throw std::invalid_argument("test sender: a push needs a live stream");
  }
  if (!streams.empty()) spare_buffers = touched_buffers(streams.front());
  check_fec(settings.media.fec);
  const sender_encryption& encryption = settings.media.encryption;
  // When the key is to be agreed, `configured_key` keeps its default value.
  if (encryption.cipher != sender_cipher::none && !agrees_key()) {
    configured_key = parse_key(encryption.cipher, encryption.key);
  }
}

const stream_content* sender_context::find_stream(const std::string& name) const {
  // The first match wins, so an unnamed stream hides those listed after it.
  const auto found = std::ranges::find_if(streams, [&](const stream_content& stream) {
    return stream.settings().name.empty() || stream.settings().name == name;
  });
  return found == streams.end() ? nullptr : &*found;
}

bool sender_context::agrees_key() const {
  const sender_encryption& encryption = settings.media.encryption;
  // ChaCha20 is excluded, so an empty key for it goes to `parse_key`.
  return encryption.key.empty() && encryption.cipher != sender_cipher::none &&
         encryption.cipher != sender_cipher::chacha20;
}

}  // namespace ulvo::testing::sending
