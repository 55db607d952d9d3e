/*
 * Runs ffmpeg or GStreamer as an RTP sender and returns what arrives on three loopback ports as
 * one sequence. The capture must exist before the command, which needs its port numbers, and its
 * sockets are bound before the program starts, so the first datagrams are not lost. While the
 * child runs, the sockets are emptied again and again into a map sorted by the kernel's receive
 * time, since the order between sockets cannot be told from the reads.
 */
#include "support/posix/fec_streams.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>

#include "support/fixtures.h"
#include "support/ports.h"
#include "support/posix/child_process.h"

namespace ulvo::testing {
namespace {

// Listens on a media port and the two FEC ports above it, and keeps the datagrams in the order they were sent.
class rtp_capture {
 public:
  rtp_capture() {
    // From a base of 10000 these are 10000, 10002 and 10004, within the eight ports that
    // free_ports holds. ffmpeg is given only the first and adds the offsets itself.
    for (const int offset : {0, 2, 4}) {
      const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      const int on = 1;
      const int buffer_size = 4 << 20;
      // Makes the kernel attach the arrival time to each datagram, which drain reads from the
      // control data.
      setsockopt(handle, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
      setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
      const sockaddr_in address{AF_INET, htons(static_cast<uint16_t>(port_ + offset)), {htonl(INADDR_LOOPBACK)}};
      EXPECT_EQ(bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      sockets_.push_back(handle);
    }
  }

  ~rtp_capture() {
    for (const int handle : sockets_) close(handle);
  }

  std::string port(int offset = 0) const { return std::to_string(port_ + offset); }

  std::vector<byte_vector> output_of(const std::vector<std::string>& command) {
    child_process sender(command);
    std::optional<int> status;
    EXPECT_TRUE(wait_until([&] {
      // The status is taken before the sockets are drained: once it is there, all that the program
      // sent is already queued, and this last round collects it. The other way round, the tail
      // could be lost.
      status = sender.wait(std::chrono::milliseconds(0));
      for (const int handle : sockets_) drain(handle);
      return status.has_value();
    }));
    EXPECT_EQ(status, 0) << sender.errors();

    std::vector<byte_vector> stream;
    for (auto& [time, datagram] : by_time_) stream.push_back(std::move(datagram));
    return stream;
  }

 private:
  void drain(int handle) {
    std::array<uint8_t, 2048> bytes{};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
    iovec room{bytes.data(), bytes.size()};
    msghdr message{.msg_iov = &room, .msg_iovlen = 1, .msg_control = control.data(), .msg_controllen = control.size()};
    // The sockets do not block, so an empty one gives -1 and ends the loop.
    for (ssize_t size = 0; (size = recvmsg(handle, &message, 0)) > 0;) {
      timespec time{};
      std::memcpy(&time, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof time);
      by_time_.emplace(std::pair(time.tv_sec, time.tv_nsec), byte_vector(bytes.begin(), bytes.begin() + size));
    }
  }

  uint16_t port_ = free_ports();
  std::vector<int> sockets_;
  // Seconds, then nanoseconds, so the keys sort by time. A multimap, because two datagrams may
  // bear the same stamp.
  std::multimap<std::pair<time_t, long>, byte_vector> by_time_;
};

}  // namespace

std::vector<byte_vector> fec_stream_from_ffmpeg() {
  rtp_capture capture;
  // Video alone: with audio, or with B-frames, its RTP timestamps run backwards.
  return capture.output_of({"ffmpeg", "-v", "error", "-nostdin", "-readrate", "8", "-i", clip_path("long.ts").string(),
                            "-t", "5", "-an", "-c:v", "copy", "-f", "rtp_mpegts", "-fec", "prompeg=l=5:d=5",
                            "rtp://127.0.0.1:" + capture.port()});
}

std::vector<byte_vector> fec_stream_from_gstreamer() {
  rtp_capture capture;
  // 1316 bytes are seven packets of 188. The path goes in as one word here, whereas append would
  // split it at a space.
  std::vector<std::string> command{"gst-launch-1.0", "-q", "filesrc", "location=" + clip_path().string(),
                                   "blocksize=1316"};
  const auto append = [&command](const std::string& words) {
    std::istringstream in(words);
    std::copy(std::istream_iterator<std::string>(in), {}, std::back_inserter(command));
  };
  const auto sink = [&](int offset) {
    return " ! udpsink host=127.0.0.1 sync=false async=false port=" + capture.port(offset);
  };
  // datarate stamps the buffers at 250000 bytes a second, which is 2 Mbit/s, while sleep-time sets
  // the real pace: a buffer of 1316 bytes stands for 5.264 ms of stream but is held back only 1.5
  // ms.
  append("! video/mpegts,systemstream=true,packetsize=188 ! identity sleep-time=1500 datarate=250000");
  append("! rtpmp2tpay ssrc=0 ! rtpst2022-1-fecenc name=fec columns=5 rows=5" + sink(0));
  append("fec.fec_0" + sink(2) + " fec.fec_1" + sink(4));
  return capture.output_of(command);
}

}  // namespace ulvo::testing
