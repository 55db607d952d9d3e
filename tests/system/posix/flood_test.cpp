// A flood of hostile and broken datagrams on the port of each kind of listener while a real sender pushes: from other
// ports, and where DTLS guards the stream, plain ones from the sender's own address and port and records of strangers'
// own sessions. Before the sender, a stranger is taken for it and leaves at once. The stream has to arrive whole, and
// memory, threads and descriptors stay flat.
//
// Set ULVO_FLOOD_MINUTES for the long form, which scripts/soak runs.
#include <gmock/gmock.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <list>
#include <random>
#include <sstream>
#include <stop_token>
#include <thread>

#include "platform/asio.h"
#include "support/certificates.h"
#include "support/fixtures.h"
#include "support/ports.h"
#include "support/posix/child_process.h"
#include "support/posix/process_usage.h"
#include "support/posix/stream_feed.h"
#include "support/sender/codec/packet_header.h"
#include "support/sender/crypto/dtls_session.h"
#include "support/sender/rist/rist_packets.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"
#include "system/receiver.h"
#include "system/strangers.h"

namespace ulvo::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using udp = asio::ip::udp;

constexpr std::uint64_t bitrate = 4'000'000;
constexpr std::uint32_t latency_ms = 1000;
constexpr std::size_t ts_packet = 188;
constexpr std::size_t ts_payload = 7 * ts_packet;
// Of the RIST tunnel, and of whatever a stranger sends.
constexpr std::uint16_t tunnel_media_port = 1968;
constexpr std::uint16_t tunnel_report_port = tunnel_media_port + 1;
constexpr std::uint32_t stranger_ssrc = 0x4d2c;

// The short form: about three seconds of a datagram of most kinds each millisecond.
constexpr std::size_t short_rounds = 2500;
constexpr std::chrono::milliseconds round_period = 1ms;
constexpr std::size_t stranger_ports = 8;
// Each from a new port. A ClientHello that gets its cookie comes back with it and then goes silent, so that it holds a
// handshake open until the server gives it up.
constexpr std::size_t rounds_per_hello = 6;
constexpr std::size_t hellos_per_cookie_answer = 2;
constexpr std::size_t rounds_to_wait_for_a_cookie = 200;
// A stranger's run of RTP in sequence, with a transport stream only in its first packet.
constexpr std::size_t junk_run = 50;

// From after the start of the stream to the end of the flood. Room for the handshakes that a DTLS server may hold open
// at once, some 100 kB each, but not for one for each port that sent a hello: a few hundred of them would take tens of
// megabytes. The heap leaves out what the buffer pools hold, which grow when the reader falls behind for a moment,
// bounded by their own limits. Resident memory shows the sanitizers' allocators too, so it is compared only without.
constexpr std::int64_t heap_growth_kb = 12 * 1024;
constexpr std::int64_t resident_growth_kb = 16 * 1024;

enum class kind { random, truncated_copy, farewell, stray_rtp, hello, plain_from_sender, report };
constexpr std::array kind_names{"random",      "truncated copy",        "farewell or control", "stray RTP",
                                "ClientHello", "plain from the sender", "receiver report"};
// Strangers that report to the port above once a second, as many as a table of RTCP peers holds; in the main profile
// one that reports through the tunnel from as many inner ports.
constexpr std::size_t reporters = 16;
constexpr std::size_t rounds_per_report_round = 1000;
constexpr std::uint16_t first_inner_report_port = 3000;
const byte_vector stranger_report = from_hex("80c9 0001 9999 0000");

std::size_t flood_rounds() {
  const char* minutes = std::getenv("ULVO_FLOOD_MINUTES");
  return minutes == nullptr ? short_rounds
                            : static_cast<std::size_t>(std::chrono::minutes(std::stoul(minutes)) / round_period);
}

// Sends a flood on a thread of its own from the moment it is made, until it has run its rounds past `add_hellos`.
class hostile_flood {
 public:
  struct settings {
    std::uint16_t port = 0;  // The listener's. The one above it, for RTCP, gets a share.
    std::size_t rounds = short_rounds;
    std::uint32_t seed = 1;
    // Where DTLS guards the stream: sends a datagram from the sender's address and port, outside DTLS, once there is
    // a sender, and says whether there was.
    std::function<bool(byte_view)> from_sender{};
    bool tunnel = false;  // The reports come through a tunnel.
  };

  explicit hostile_flood(settings chosen) : settings_(std::move(chosen)), random_(settings_.seed) {
    for (std::size_t index = 0; index < stranger_ports; ++index) {
      strangers_.emplace_back(io_, udp::endpoint{asio::ip::address_v4::loopback(), 0});
    }
    for (std::size_t index = 0; index < reporters; ++index) {
      reporters_.emplace_back(io_, udp::endpoint{asio::ip::address_v4::loopback(), 0});
    }
    sending::dtls_session first(hello_context_,
                                [this](octet_view datagram) { hello_.assign(datagram.begin(), datagram.end()); });
    make_copies();
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  }

  // From now on ClientHellos as well, and the rounds are counted.
  void add_hellos() { hellos_ = true; }

  std::size_t rounds_done() const { return rounds_done_; }

  // Waits for the last round. What the process used just after it; the flood's ports are closed by then, but its
  // thread stays until it goes.
  process_usage usage_at_the_end() { return end_.get(); }
  bool ended() const { return end_.wait_for(0s) == std::future_status::ready; }

  std::string summary() const {
    std::ostringstream out;
    for (std::size_t index = 0; index < kind_names.size(); ++index) {
      out << (index == 0 ? "" : ", ") << sent_.at(index).load() << " " << kind_names.at(index);
    }
    return out.str();
  }

 private:
  struct cookie_wait {
    udp::socket socket;
    std::unique_ptr<sending::dtls_session> session;
    std::size_t since = 0;
  };

  void run(const std::stop_token& stop) {
    std::size_t counted = 0;
    for (std::size_t round = 0; !stop.stop_requested() && counted < settings_.rounds; ++round) {
      send_round(round, hellos_ ? counted++ : std::optional<std::size_t>());
      ++rounds_done_;
      std::this_thread::sleep_for(round_period);
    }
    waiting_.clear();
    if (stop.stop_requested()) return;
    end_promise_.set_value(current_usage());
    std::mutex mutex;
    std::unique_lock lock(mutex);
    std::condition_variable_any().wait(lock, stop, [] { return false; });
  }

  void send_round(std::size_t round, std::optional<std::size_t> hello_round) {
    send(kind::random, random_datagram(round));
    const byte_vector& copy = copies_.at(round % copies_.size());
    send(kind::truncated_copy, byte_view(copy).first(pick(copy.size())));
    send(kind::farewell, control_.at(round % control_.size()));
    send(kind::stray_rtp, stray_rtp(round));
    if (hello_round && *hello_round % rounds_per_hello == 0) say_hello(*hello_round / rounds_per_hello);
    if (hello_round) take_cookies(*hello_round);
    if (settings_.from_sender && settings_.from_sender(plain_datagram(round))) {
      ++sent_.at(static_cast<std::size_t>(kind::plain_from_sender));
    }
    if (round % (rounds_per_report_round / reporters) == 0) report(round / (rounds_per_report_round / reporters));
  }

  void report(std::size_t number) {
    const std::size_t index = number % reporters;
    boost::system::error_code ignored;
    if (settings_.tunnel) {
      const auto inner_port = static_cast<std::uint16_t>(first_inner_report_port + index);
      const byte_vector report = tunnelled(sending::tunnel_form::reduced, inner_port, stranger_report);
      reporters_.front().send_to(asio::buffer(report), {asio::ip::address_v4::loopback(), settings_.port}, 0, ignored);
    } else {
      const auto rtcp_port = static_cast<std::uint16_t>(settings_.port + 1);
      reporters_.at(index).send_to(asio::buffer(stranger_report), {asio::ip::address_v4::loopback(), rtcp_port}, 0,
                                   ignored);
    }
    ++sent_.at(static_cast<std::size_t>(kind::report));
  }

  void send(kind what, byte_view datagram) {
    udp::socket& from = strangers_.at(pick(strangers_.size()));
    const auto port = static_cast<std::uint16_t>(settings_.port + (pick(4) == 0 ? 1 : 0));
    boost::system::error_code ignored;
    from.send_to(asio::buffer(datagram.data(), datagram.size()), {asio::ip::address_v4::loopback(), port}, 0, ignored);
    ++sent_.at(static_cast<std::size_t>(what));
  }

  // Below `limit`.
  std::size_t pick(std::size_t limit) { return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random_); }

  // Of all sizes, and each of the first two bytes takes all values in turn: they tell the kinds of packet apart.
  byte_vector random_datagram(std::size_t round) {
    constexpr std::array<std::size_t, 16> sizes{0, 1, 2, 4, 11, 12, 13, 16, 28, 188, 200, 1328, 1329, 1472, 1501, 9000};
    const std::size_t size = round % 3 == 0 ? pick(1501) : sizes.at(round / 3 % sizes.size());
    byte_vector junk = seeded_bytes(size, static_cast<std::uint32_t>(random_()));
    if (size > 1) junk[round % 2] = static_cast<std::uint8_t>(round / 2);
    return junk;
  }

  // What the real senders of every mode send, made anew here, and a ClientHello.
  void make_copies() {
    const byte_vector stream = clip();
    const byte_view payload = byte_view(stream).first(ts_payload);
    const byte_vector media = ts_rtp(100, stranger_ssrc, payload);
    copies_ = {
        sending::with_header({.type = sending::packet_type::data, .sequence = 7, .ssrc = stranger_ssrc}, payload),
        sending::with_header({.type = sending::packet_type::control, .sequence = 3}, seeded_bytes(80)),
        media,
        tunnelled(sending::tunnel_form::reduced, tunnel_media_port, media),
        tunnelled(sending::tunnel_form::full, tunnel_media_port, media),
        tunnelled(sending::tunnel_form::reduced, tunnel_report_port,
                  sending::sender_report({.ssrc = stranger_ssrc}, 1, 1)),
        hello_};
    const byte_vector bye = from_hex("81CB 0001 00004D2C");  // An RTCP goodbye from stranger_ssrc.
    control_ = {
        from_hex("0000 88B5 000000000000 0080 00000000"),
        sending::encode({.form = sending::tunnel_form::keep_alive, .leaving = true}),
        sending::encode({.form = sending::tunnel_form::keep_alive,
                         .deletes_nulls = true,
                         .reduced_headers = true,
                         .leaving = true}),
        sending::encode({.form = sending::tunnel_form::keep_alive}),
        tunnelled(sending::tunnel_form::reduced, tunnel_report_port, bye),
        tunnelled(sending::tunnel_form::reduced, tunnel_report_port, sending::empty_receiver_report(stranger_ssrc)),
        bye};
  }

  // Transport stream from a new SSRC at a random sequence number each time, and runs of junk in sequence.
  byte_vector stray_rtp(std::size_t round) {
    if (round % 2 == 0) {
      const std::size_t packets = stream_.size() / ts_packet - 7;
      const byte_view payload = byte_view(stream_).subspan(pick(packets) * ts_packet, ts_payload);
      return ts_rtp(static_cast<std::uint16_t>(random_()), static_cast<std::uint32_t>(random_()), payload);
    }
    const std::size_t in_run = round / 2 % junk_run;
    const byte_vector junk = seeded_bytes(ts_payload, static_cast<std::uint32_t>(round));
    return ts_rtp(static_cast<std::uint16_t>(round / 2), stranger_ssrc + 1,
                  in_run == 0 ? byte_view(stream_).first(ts_payload) : junk);
  }

  void say_hello(std::size_t number) {
    udp::socket socket(io_, udp::v4());
    socket.bind({asio::ip::address_v4::loopback(), 0});
    socket.non_blocking(true);
    const udp::endpoint listener{asio::ip::address_v4::loopback(), settings_.port};
    ++sent_.at(static_cast<std::size_t>(kind::hello));
    if (number % hellos_per_cookie_answer != 0) {
      boost::system::error_code ignored;
      socket.send_to(asio::buffer(hello_), listener, 0, ignored);
      return;
    }
    cookie_wait& waiting = waiting_.emplace_back(std::move(socket), nullptr, number);
    waiting.session =
        std::make_unique<sending::dtls_session>(hello_context_, [&waiting, listener](octet_view datagram) {
          boost::system::error_code ignored;
          waiting.socket.send_to(asio::buffer(datagram.data(), datagram.size()), listener, 0, ignored);
        });
  }

  // Answers a HelloVerifyRequest with the hello that carries its cookie, and then nothing more.
  void take_cookies(std::size_t round) {
    constexpr std::size_t record_header = 13;
    constexpr std::uint8_t handshake = 22;
    constexpr std::uint8_t hello_verify_request = 3;
    std::erase_if(waiting_, [&](cookie_wait& waiting) {
      std::array<std::uint8_t, 2048> answer{};
      udp::endpoint from;
      boost::system::error_code nothing_yet;
      const std::size_t size = waiting.socket.receive_from(asio::buffer(answer), from, 0, nothing_yet);
      if (size > record_header && answer[0] == handshake && answer[record_header] == hello_verify_request) {
        waiting.session->receive({answer.data(), size}, [](octet_view) {});
        return true;
      }
      return round > waiting.since * rounds_per_hello + rounds_to_wait_for_a_cookie;
    });
  }

  // What anyone who knows the sender's address can send on its DTLS flow: an RTP header, a farewell, junk, copies
  // of what it sends in the clear elsewhere, and a ClientHello as of a sender that starts over from its port, which
  // never comes back with the cookie.
  byte_vector plain_datagram(std::size_t round) {
    switch (round % 5) {
      case 0: return ts_rtp(static_cast<std::uint16_t>(round), stranger_ssrc, {});
      case 1: return control_.at(round / 5 % control_.size());
      case 2: return random_datagram(round / 5);
      case 3: return hello_;
      default: {
        const byte_vector& copy = copies_.at(round / 5 % copies_.size());
        return {copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(pick(copy.size() + 1))};
      }
    }
  }

  const settings settings_;
  std::mt19937 random_;
  const byte_vector stream_ = clip();
  asio::io_context io_;
  std::vector<udp::socket> strangers_;
  std::vector<udp::socket> reporters_;
  const sending::dtls_context hello_context_{sending::dtls_role::client, sender_dtls{}};
  byte_vector hello_;
  std::vector<byte_vector> copies_;
  std::vector<byte_vector> control_;
  std::list<cookie_wait> waiting_;
  std::array<std::atomic<std::uint64_t>, kind_names.size()> sent_{};
  std::atomic<bool> hellos_ = false;
  std::atomic<std::size_t> rounds_done_ = 0;
  std::promise<process_usage> end_promise_;
  std::shared_future<process_usage> end_ = end_promise_.get_future().share();
  std::jthread thread_;
};

std::string describe(const process_usage& usage) {
  std::ostringstream out;
  out << usage.threads << " threads, " << usage.descriptors << " descriptors, " << usage.heap_kb - usage.pooled_kb
      << " kB of heap outside the pools, " << usage.resident_kb << " kB resident";
  return out.str();
}

enum class mode { native, rist_simple, rist_main, rist_main_over_dtls };

std::string mode_name(const ::testing::TestParamInfo<mode>& parameter) {
  constexpr std::array names{"Native", "RistSimple", "RistMain", "RistMainOverDtls"};
  return names.at(static_cast<std::size_t>(parameter.param));
}

class Flood : public ::testing::TestWithParam<mode> {
 protected:
  // Listens in the mode of the test, with a flood on the port already, and starts the real sender.
  void start() {
    ASSERT_EQ(ulvo_configure_error_correction(client_, latency_ms, ULVO_LATENCY_STATIC, ULVO_FEC_OFF, 0, 0, 0, 0, 0, 0,
                                              ULVO_ARQ_ON),
              ULVO_OK);
    ASSERT_EQ(ulvo_configure_local_nic(client_, "127.0.0.1", 0), ULVO_OK);
    if (GetParam() == mode::rist_main_over_dtls) {
      const certificate::files files =
          certificate::self_signed({.rsa = true}).write(folder_.path(), "server", "phrase");
      ASSERT_EQ(ulvo_configure_rist_main_accept(client_, 1, files.certificate_file.c_str(), files.key_file.c_str(),
                                                "phrase", "", ""),
                ULVO_OK);
    }
    constexpr std::array accept_modes{ULVO_ACCEPT_NATIVE, ULVO_ACCEPT_RIST_SIMPLE, ULVO_ACCEPT_RIST_MAIN,
                                      ULVO_ACCEPT_RIST_MAIN};
    ASSERT_EQ(
        ulvo_accept(client_, port_, client_.callbacks(), 0, accept_modes.at(static_cast<std::size_t>(GetParam()))),
        ULVO_OK);

    // Before anything has reached the reader, so that it ends nothing.
    if (GetParam() == mode::rist_main || GetParam() == mode::rist_main_over_dtls) {
      ASSERT_NO_FATAL_FAILURE(take_and_leave());
    }
    // A stranger takes the stream with three packets before the flood and the sender; they reach the reader first.
    if (GetParam() == mode::rist_simple || GetParam() == mode::rist_main) send_prelude();

    hostile_flood::settings flood{.port = port_, .rounds = flood_rounds(), .tunnel = GetParam() != mode::rist_simple};
    if (GetParam() == mode::rist_main_over_dtls) {
      flood.from_sender = [this](byte_view datagram) {
        rist_test_sender* sender = plain_sender_.load();
        if (sender != nullptr) sender->inject_forged(datagram);
        return sender != nullptr;
      };
    }
    flood_.emplace(flood);
    // Some of every kind before the sender, a whole run of a stranger's junk among them.
    ASSERT_TRUE(wait_until([&] { return flood_->rounds_done() >= 2 * junk_run; }));
    // More strangers than the listener keeps sessions for, each with a session of its own, new ones all along.
    if (GetParam() == mode::rist_main_over_dtls) {
      crowd_.emplace(crowd::settings{.port = port_, .size = crowd_size, .records_per_member = 5, .renew = true});
      // Its sockets are counted among the descriptors.
      ASSERT_TRUE(wait_until([&] { return crowd_->size() == crowd_size; }));
    }

    // Enough for the flood even on a machine so busy that its rounds take ten times as long as they should.
    const std::size_t passes = 10 * flood_rounds() * round_period / 1ms * bitrate / 8'000 / content_.size() + 4;
    switch (GetParam()) {
      case mode::native:
        native_.emplace(sender_settings{.streams = {{.content = content_, .bitrate = bitrate, .loop = true}},
                                        .push = sender_push{.target = {.port = port_}, .latency_ms = latency_ms}});
        break;
      case mode::rist_simple:
        simple_.emplace(std::vector<std::string>{"ristsender", "-p", "0", "-i",
                                                 "udp://@127.0.0.1:" + std::to_string(input_port_), "-o",
                                                 "rist://127.0.0.1:" + std::to_string(port_)});
        ASSERT_TRUE(wait_until([&] { return is_udp_port_bound(input_port_); })) << simple_->errors();
        feed_.emplace(content_, input_port_, bitrate, passes);
        break;
      case mode::rist_main:
      case mode::rist_main_over_dtls:
        rist_.emplace(rist_sender_settings{
            .content = content_,
            .passes = passes,
            .bitrate = bitrate,
            .push_port = port_,
            .dtls = GetParam() == mode::rist_main_over_dtls ? std::optional(sender_dtls{}) : std::nullopt});
        plain_sender_ = &*rist_;
        break;
    }
  }

  // A stranger who is taken for the sender, with three packets of stream in sequence, and leaves at once. Others come
  // later.
  void take_and_leave() {
    stranger visitor(port_);
    if (GetParam() == mode::rist_main_over_dtls) {
      ASSERT_TRUE(visitor.shake_hands());
    }
    for (std::uint16_t sequence = 1; sequence <= 3; ++sequence) {
      const byte_view payload = byte_view(content_).subspan(sequence * ts_payload, ts_payload);
      visitor.send(
          tunnelled(sending::tunnel_form::reduced, tunnel_media_port, ts_rtp(sequence, stranger_ssrc + 2, payload)));
    }
    visitor.send(farewell());
    std::this_thread::sleep_for(500ms);
  }

  std::string summary() const {
    return flood_->summary() +
           (crowd_ ? ", " + std::to_string(crowd_->records_sent()) + " records of strangers' sessions" : "");
  }

  // With an odd SSRC, so that the stream is taken as plain RTP; then silence, for longer than the latency.
  void send_prelude() {
    constexpr std::uint32_t odd_ssrc = 0x7777'0001;
    constexpr auto longer_than_the_latency = std::chrono::milliseconds(latency_ms + 600);
    udp::socket stranger(prelude_io_, udp::endpoint{asio::ip::address_v4::loopback(), 0});
    for (std::uint16_t i = 0; i < 3; ++i) {
      const byte_view payload = byte_view(content_).subspan(content_.size() - (3 - i) * ts_payload, ts_payload);
      const byte_vector packet = ts_rtp(static_cast<std::uint16_t>(700 + i), odd_ssrc, payload);
      const byte_vector datagram =
          GetParam() == mode::rist_main ? tunnelled(sending::tunnel_form::reduced, tunnel_media_port, packet) : packet;
      stranger.send_to(asio::buffer(datagram), {asio::ip::address_v4::loopback(), port_});
      prelude_.insert(prelude_.end(), payload.begin(), payload.end());
    }
    std::this_thread::sleep_for(longer_than_the_latency);
  }

  ::testing::AssertionResult the_prelude() {
    if (prelude_.empty()) return ::testing::AssertionSuccess();
    return same_bytes(read_stream(client_, prelude_.size()).bytes, prelude_);
  }

  // Reads the content once more, and says where it went wrong.
  ::testing::AssertionResult a_whole_pass() {
    const received_stream pass = read_stream(client_, content_.size());
    ::testing::AssertionResult same = same_bytes(pass.bytes, content_);
    if (!same) same << " in pass " << passes_read_ << ", last error " << ulvo_get_last_error(client_);
    ++passes_read_;
    return same;
  }

  const byte_vector content_ = clip();
  asio::io_context prelude_io_;
  byte_vector prelude_;
  const std::uint16_t port_ = free_ports();
  const std::uint16_t input_port_ = static_cast<std::uint16_t>(port_ + 4);
  const temporary_folder folder_;
  receiver client_;
  std::optional<test_sender> native_;
  std::optional<child_process> simple_;
  std::optional<stream_feed> feed_;
  std::optional<rist_test_sender> rist_;
  std::atomic<rist_test_sender*> plain_sender_ = nullptr;
  static constexpr std::size_t crowd_size = 100;
  std::optional<crowd> crowd_;
  // It goes first, for it calls the sender.
  std::optional<hostile_flood> flood_;
  std::size_t passes_read_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Flood, Flood,
                         ::testing::Values(mode::native, mode::rist_simple, mode::rist_main, mode::rist_main_over_dtls),
                         mode_name);

TEST_P(Flood, LeavesTheStreamWholeAndTheProcessFlat) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(client_.wait_for_status(ULVO_STATUS_CONNECTED)) << summary();
  ASSERT_TRUE(the_prelude()) << summary();
  ASSERT_TRUE(a_whole_pass()) << summary();
  const process_usage warm = current_usage();

  flood_->add_hellos();
  while (!flood_->ended()) ASSERT_TRUE(a_whole_pass()) << summary();
  const process_usage after = flood_->usage_at_the_end();
  ASSERT_TRUE(a_whole_pass()) << "after the flood: " << summary();
  EXPECT_THAT(client_.statuses(), ElementsAre(ULVO_STATUS_CONNECTING, ULVO_STATUS_CONNECTED));

  const std::string figures = describe(warm) + ", then " + describe(after);
  SCOPED_TRACE(summary() + "; " + figures);
  // A server that has just admitted a hello may be reading its key file.
  process_usage settled = after;
  EXPECT_TRUE(wait_until([&] {
    settled = current_usage();
    return settled.threads == warm.threads && settled.descriptors == warm.descriptors;
  })) << "at last "
      << describe(settled);
  EXPECT_LT((after.heap_kb - after.pooled_kb) - (warm.heap_kb - warm.pooled_kb), heap_growth_kb);
  if (!heap_of_a_sanitizer()) {
    EXPECT_LT(after.resident_kb - warm.resident_kb, resident_growth_kb);
  }
  RecordProperty("flood", summary());
  RecordProperty("usage", figures);
}

}  // namespace
}  // namespace ulvo::testing
