/*
 * Gives tests a handle of their own, a loop that reads a stream from it and a record of its
 * callbacks. The callbacks find their callback_log through the user pointer and add to it under
 * its mutex, while the test's thread takes copies under the same mutex or polls for a status.
 * read_stream() works apart from that log and gathers what the read calls themselves report.
 */
#include "system/receiver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulvo::testing {

received_stream read_stream(ulvo_handle* handle, std::size_t size, const read_options& options) {
  received_stream stream;
  std::vector<char> block(static_cast<std::size_t>(options.block_size));
  while (stream.bytes.size() < size && !stream.ended) {
    // Never asks for more than is still wanted, so bytes beyond size stay in the handle for a
    // later read.
    const auto room = static_cast<std::int32_t>(std::min(block.size(), size - stream.bytes.size()));
    std::int32_t count = 0;
    std::int32_t bitrate = 0;
    std::uint8_t end = 0;
    std::uint8_t discontinuity = 0;
    const auto answered = [&] {
      stream.last_status =
          ulvo_read(handle, block.data(), room, &count, &end, &discontinuity, options.full_frames, &bitrate);
      return stream.last_status != ULVO_NOT_READY;
    };
    // The silence limit starts anew for each block. On a timeout last_status stays ULVO_NOT_READY,
    // which tells it from an error; what was read before is kept either way.
    if (!wait_until(answered, options.max_silence) || stream.last_status != ULVO_OK) break;

    // Noted before the block is added, so the offset is that of the block's first byte.
    if (discontinuity != 0) stream.discontinuities.push_back(stream.bytes.size());
    // Keeps changes only: readings of 0, 0, 800, 800, 500 are recorded as 800, 500.
    if (bitrate != (stream.bitrates.empty() ? 0 : stream.bitrates.back())) stream.bitrates.push_back(bitrate);
    stream.bytes.insert(stream.bytes.end(), block.begin(), block.begin() + count);
    stream.ended = end != 0;
  }
  return stream;
}

std::vector<std::int32_t> callback_log::statuses() const {
  const std::lock_guard lock(mutex_);
  return statuses_;
}

std::vector<callback_log::description> callback_log::descriptions() const {
  const std::lock_guard lock(mutex_);
  return descriptions_;
}

std::vector<callback_log::bitrate_change> callback_log::bitrate_changes() const {
  const std::lock_guard lock(mutex_);
  return bitrate_changes_;
}

bool callback_log::wait_for_status(std::int32_t status) const {
  return wait_until([&] {
    const std::lock_guard lock(mutex_);
    // Looks at the latest status alone, so one that is replaced between two polls is missed.
    return !statuses_.empty() && statuses_.back() == status;
  });
}

void callback_log::status_changed(ulvo_handle* handle, std::int32_t status, void* user) {
  auto& self = *static_cast<callback_log*>(user);
  // Runs before the lock is taken, so the hook may read this log without a deadlock. A test
  // waiting for this status goes on only after the hook has returned.
  if (self.on_status) self.on_status(handle, status);
  const std::lock_guard lock(self.mutex_);
  self.statuses_.push_back(status);
}

void callback_log::stream_info_changed(ulvo_handle* /*handle*/, const ulvo_stream_info* info, void* user) {
  auto& self = *static_cast<callback_log*>(user);
  const std::lock_guard lock(self.mutex_);
  self.descriptions_.push_back({.valid = info->valid != 0,
                                .vod = info->vod != 0,
                                .length = info->length,
                                .name = info->name != nullptr ? info->name : ""});
}

void callback_log::bitrate_changed(ulvo_handle* /*handle*/, std::int32_t index, std::int32_t bitrate, const char* name,
                                   void* user) {
  auto& self = *static_cast<callback_log*>(user);
  const std::lock_guard lock(self.mutex_);
  self.bitrate_changes_.push_back({index, bitrate, name});
}

ulvo_status connect_url(ulvo_handle* handle, const std::string& url, const ulvo_callbacks* callbacks,
                        const connect_options& options) {
  return ulvo_connect_url(handle, url.c_str(), 1, callbacks, !options.check_certificate, options.use_dtls,
                          options.skip_rtp, options.ciphers);
}

all_statistics query_statistics(ulvo_handle* handle) {
  all_statistics all;
  // A failed query marks the test as failed but still returns.
  EXPECT_EQ(ulvo_query_statistics(handle, &all.connection, &all.network, &all.correction), ULVO_OK);
  return all;
}

receiver::receiver() {
  // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
  // constructor or destructor.
  EXPECT_EQ(ulvo_init_connection_handle(&handle_), ULVO_OK);
  EXPECT_EQ(ulvo_configure_id(handle_, "test", nullptr), ULVO_OK);
}

receiver::~receiver() { EXPECT_EQ(ulvo_delete_connection_handle(handle_), ULVO_OK); }

}  // namespace ulvo::testing
