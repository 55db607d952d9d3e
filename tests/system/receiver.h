// A handle of the C API for tests: it deletes itself, records its callbacks, and reads with patience.
//
//   receiver client;
//   ASSERT_EQ(client.connect(sender.url()), ULVO_OK);
//   EXPECT_TRUE(same_bytes(client.read(clip.size()), clip));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/wait.h"
#include "ulvo.h"

namespace ulvo::testing {

inline constexpr std::size_t to_the_end = std::numeric_limits<std::size_t>::max();

struct read_options {
  std::int32_t block_size = 10528;
  bool full_frames = false;
  std::chrono::milliseconds max_silence = patience;
};

struct received_stream {
  byte_vector bytes;
  ulvo_status last_status = ULVO_OK;
  bool ended = false;                        // A read reported the end of the stream.
  std::vector<std::size_t> discontinuities;  // As offsets into the bytes.
  std::vector<std::int32_t> bitrates;        // Each change of a read's index, from 0.
};

// Reads until it has `size` bytes, the stream ends, a read fails, or nothing has come for too long.
received_stream read_stream(ulvo_handle* handle, std::size_t size = to_the_end, const read_options& options = {});

// What a handle's callbacks were given. It must outlive the connection.
class callback_log {
 public:
  struct description {
    bool valid = false;
    bool vod = false;
    std::int64_t length = 0;
    std::string name;
  };
  struct bitrate_change {
    std::int32_t index = 0;
    std::int32_t bitrate = 0;
    std::string name;
  };

  const ulvo_callbacks* callbacks() const { return &callbacks_; }

  std::vector<std::int32_t> statuses() const;
  std::vector<description> descriptions() const;
  std::vector<bitrate_change> bitrate_changes() const;
  // Waits until this is the latest status.
  [[nodiscard]] bool wait_for_status(std::int32_t status) const;

  // Runs inside the status callback, before the status is recorded. Set it before connecting.
  std::function<void(ulvo_handle*, std::int32_t status)> on_status;

 private:
  static void status_changed(ulvo_handle* handle, std::int32_t status, void* user);
  static void stream_info_changed(ulvo_handle* handle, const ulvo_stream_info* info, void* user);
  static void bitrate_changed(ulvo_handle* handle, std::int32_t index, std::int32_t bitrate, const char* name,
                              void* user);

  const ulvo_callbacks callbacks_{status_changed, stream_info_changed, bitrate_changed, this};
  mutable std::mutex mutex_;
  std::vector<std::int32_t> statuses_;
  std::vector<description> descriptions_;
  std::vector<bitrate_change> bitrate_changes_;
};

struct connect_options {
  bool check_certificate = false;
  bool use_dtls = false;
  bool skip_rtp = false;
  const char* ciphers = nullptr;
};

// As the player connects, unless the options say otherwise.
ulvo_status connect_url(ulvo_handle* handle, const std::string& url, const ulvo_callbacks* callbacks = nullptr,
                        const connect_options& options = {});

struct all_statistics {
  ulvo_connection_statistics connection{};
  ulvo_network_statistics network{};
  ulvo_error_correction_statistics correction{};
};

// Fails the test if the query does.
all_statistics query_statistics(ulvo_handle* handle);

// It has the identifier "test", and otherwise the library's defaults. It passes for a handle.
class receiver : public callback_log {
 public:
  receiver();
  ~receiver();

  operator ulvo_handle*() const { return handle_; }

  ulvo_status connect(const std::string& url, const connect_options& options = {}) {
    return connect_url(handle_, url, callbacks(), options);
  }
  byte_vector read(std::size_t size = to_the_end, const read_options& options = {}) {
    return read_stream(handle_, size, options).bytes;
  }

 private:
  ulvo_handle* handle_ = nullptr;
};

}  // namespace ulvo::testing
