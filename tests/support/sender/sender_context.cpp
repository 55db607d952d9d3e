#include "support/sender/sender_context.h"

#include <algorithm>
#include <stdexcept>

#include "support/sender/media/parity_encoder.h"

namespace ulvo::testing::sending {

sender_context::sender_context(sender_settings chosen) : settings(std::move(chosen)) {
  for (sender_stream& stream : std::exchange(settings.streams, {})) streams.emplace_back(std::move(stream));
  if (settings.push && (streams.empty() || streams.front().settings().on_demand)) {
    throw std::invalid_argument("test sender: a push needs a live stream");
  }
  check_fec(settings.media.fec);
  const sender_encryption& encryption = settings.media.encryption;
  if (encryption.cipher != sender_cipher::none && !agrees_key()) {
    configured_key = parse_key(encryption.cipher, encryption.key);
  }
}

const stream_content* sender_context::find_stream(const std::string& name) const {
  const auto found = std::ranges::find_if(streams, [&](const stream_content& stream) {
    return stream.settings().name.empty() || stream.settings().name == name;
  });
  return found == streams.end() ? nullptr : &*found;
}

bool sender_context::agrees_key() const {
  const sender_encryption& encryption = settings.media.encryption;
  return encryption.key.empty() && encryption.cipher != sender_cipher::none &&
         encryption.cipher != sender_cipher::chacha20;
}

}  // namespace ulvo::testing::sending
