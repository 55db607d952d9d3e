// The disk under the cache file is full from the start, or fills while the stream plays.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "support/fixtures.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"

namespace ulvo::testing {
namespace {

// Plays or downloads a stream through a cache file that stops taking data, and checks that the
// bytes read up to the failure are a true beginning of the content. `start` opens the session in
// the mode the test parameter picks, and `expect_failure_after` reads on until the stream stops.
// The disk is either a device that is full from the start or an ordinary file under a process-wide
// size limit, which is lifted before the same client starts again.
constexpr std::size_t payload_size = 1316;

// While it lives, no file of the process grows beyond this size.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &usual_);
    // Only the soft limit moves: an unprivileged process could not raise a lowered hard limit
    // again.
    const rlimit limit{.rlim_cur = bytes, .rlim_max = usual_.rlim_max};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~file_size_limit() {
    // The limit goes back before the handler, or a late write could still raise a signal that ends
    // the process.
    setrlimit(RLIMIT_FSIZE, &usual_);
    std::signal(SIGXFSZ, usual_handler_);
  }

 private:
  // As a member initializer this runs before the constructor's body lowers the limit. With SIGXFSZ
  // ignored, a write past the limit fails with EFBIG instead of killing the process.
  void (*const usual_handler_)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit usual_{};
};

class FullDisk : public ::testing::TestWithParam<bool> {
 protected:
  ulvo_status start(const std::string& cache_file) {
    EXPECT_EQ(ulvo_configure_pdl(client_, 1 << 20, cache_file.c_str(), nullptr), ULVO_OK);
    const bool download = GetParam();
    return download ? ulvo_download_url(client_, sender_.url().c_str(), 8'000'000, 0, client_.callbacks(), 1)
                    : client_.connect(sender_.url());
  }

  // What was read until then must be the start of the content.
  void expect_failure_after(byte_vector read_before) {
    const received_stream rest = read_stream(client_);
    read_before.insert(read_before.end(), rest.bytes.begin(), rest.bytes.end());
    EXPECT_TRUE(same_bytes(read_before, byte_view(content_).first(read_before.size())));
    EXPECT_FALSE(rest.ended);
    // The reads report only the lost connection; the failure behind it is kept as the last error.
    EXPECT_EQ(rest.last_status, ULVO_ERROR_NOT_CONNECTED);
    EXPECT_EQ(ulvo_get_last_error(client_), ULVO_ERROR_FAILED);
  }

  const temporary_folder folder_;
  const byte_vector content_ = seeded_bytes(200 * payload_size);
  test_sender sender_{{.streams = {{.content = content_, .on_demand = true}}, .media = {.payload_limit = 20}}};
  receiver client_;
};

INSTANTIATE_TEST_SUITE_P(Faults, FullDisk, ::testing::Bool(),
                         [](const auto& download) { return download.param ? "Download" : "Play"; });

TEST_P(FullDisk, FromTheStartFailsTheConnection) {
  ASSERT_EQ(start("/dev/full"), ULVO_OK);
  expect_failure_after({});
}

TEST_P(FullDisk, InTheMiddleOfASegmentEndsTheStreamWithoutAWrongByte) {
  ASSERT_EQ(start(folder_ / "cache"), ULVO_OK);
  const byte_vector first = client_.read(20 * payload_size);
  ASSERT_EQ(first.size(), 20 * payload_size);
  {
    // The content has 200 * 1316 = 263,200 bytes and 26,320 of them have been read, so the limit
    // falls inside what is still to come.
    const file_size_limit limit(200'000);
    sender_.set_payload_limit(no_payload_limit);
    expect_failure_after(first);
  }
  ASSERT_EQ(start(folder_ / "cache"), ULVO_OK);
  EXPECT_TRUE(same_bytes(client_.read(), content_));
}

}  // namespace
}  // namespace ulvo::testing
