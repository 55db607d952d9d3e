// What all parts of one test sender share, under the lock of its event loop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/sender/crypto/stream_cipher.h"
#include "support/sender/media/stream_content.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

struct sender_context {
  /// Throws on unusable settings.
  explicit sender_context(sender_settings chosen);

  /// Null when no stream has the name.
  const stream_content* find_stream(const std::string& name) const;

  bool agrees_key() const;

  sender_settings settings;  ///< Its streams have moved to `streams`.
  std::vector<stream_content> streams;
  cipher_key configured_key;
  std::vector<octets> spare_buffers;  ///< For the first flow's history.
  sender_record record;
  bool silent = false;
  std::optional<sender_address> media_target;
};

/// Adds to one of the record's lists, unless that is full.
template <class Entry>
void note(std::vector<Entry>& list, Entry entry) {
  constexpr std::size_t most_entries = 16'384;
  if (list.size() < most_entries) list.push_back(std::move(entry));
}

}  // namespace ulvo::testing::sending
