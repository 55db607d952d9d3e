// The test sender as a program. Its only output is its port, once it is ready.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/sender/command_line.h"
#include "support/sender/test_sender.h"
#include "support/sender/udp_relay.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::uint32_t reason_end_of_file = 10;
// This is both the pace at which run_until looks and a part of the last wait in send, so a change
// here moves both.
constexpr std::chrono::milliseconds poll_interval{50};

// The size is taken first and exactly that many bytes are read. A file that shrinks in between
// fails the read and throws; what is appended in between is left out.
octets read_content(const std::string& path) {
  octets content(static_cast<std::size_t>(std::filesystem::file_size(path)));
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot read " + path);
  return content;
}

sender_settings settings_of(const program_options& options) {
  sender_settings settings = options.sender;
  for (const std::string& path : options.files)
    settings.streams.emplace_back(options.stream).content = read_content(path);
  settings.pulls.adaptive = options.files.size() > 1;
  settings.path = both_ways(options.link);
  // The password and latency given for pulls hold for a push too. Without a latency there, the
  // push keeps its own.
  if (settings.push) {
    settings.push->password = settings.pulls.password.value_or("");
    settings.push->latency_ms = settings.pulls.latency_ms.value_or(settings.push->latency_ms);
  }
  return settings;
}

// The condition is asked before the time is looked at, so it runs at least once even with a
// duration of zero. Without a duration, only the condition, or an exception out of it, ends the
// loop.
void run_until(const program_options& options, const std::function<bool()>& done) {
  const auto started = std::chrono::steady_clock::now();
  while (!done() && !(options.duration && std::chrono::steady_clock::now() - started >= *options.duration)) {
    std::this_thread::sleep_for(poll_interval);
  }
}

// For this long after the last packet, the receiver may still be playing or asking for lost ones.
std::chrono::milliseconds time_to_drain(const sender_record& record) {
  // The largest latency wins: 120 ms in the keep-alive and 400 ms in the latest pull give a wait
  // of 1400 ms.
  std::uint32_t latency_ms = record.last_keep_alive ? record.last_keep_alive->latency_ms : 0;
  if (!record.pulls.empty()) latency_ms = std::max(latency_ms, record.pulls.back().latency_ms);
  if (!record.push_replies.empty()) latency_ms = std::max(latency_ms, record.push_replies.front().latency_ms);
  return std::chrono::milliseconds(latency_ms) + std::chrono::seconds(1);
}

// With neither a reply nor an unanswered request the outcome is still open, so nothing is thrown
// and the next poll asks again.
void throw_if_push_failed(const sender_record& record) {
  if (record.push_replies.empty()) {
    if (record.unanswered_requests > 0) throw std::runtime_error("the push got no answer");
  } else if (const std::uint32_t status = record.push_replies.front().status; status != sender_status::ok) {
    throw std::runtime_error("the push was refused with status " + std::to_string(status));
  }
}

void send(const program_options& options) {
  test_sender sender(settings_of(options));
  // The flush matters: a parent process that reads the port through a pipe would otherwise wait
  // for it.
  std::cout << sender.port() << std::endl;
  bool finished = false;
  run_until(options, [&] {
    if (!options.once && !options.sender.push) return false;
    const sender_record record = sender.record();
    if (options.sender.push) throw_if_push_failed(record);
    // This stays false when the duration ends the run, which then skips the wait for the receiver
    // to drain.
    return finished = options.once && record.finished_streams > 0;
  });
  if (finished) std::this_thread::sleep_for(time_to_drain(sender.record()));
  sender.disconnect(reason_end_of_file);
  // The link can hold the disconnect back, so the sender has to live on until it has left. With no
  // delay and the default 20 ms for reordering, this waits 70 ms.
  std::this_thread::sleep_for(options.link.delay + options.link.reordering_delay + poll_interval);
}

// Since mirrored clears the listed drops, those datagrams are lost only on the way to the target.
// The condition is never true, so a relay without a duration runs until the process is stopped.
void relay(const program_options& options) {
  const udp_relay link({.port = options.sender.pulls.port,
                        .target_host = options.relay_target->host,
                        .target_port = options.relay_target->port,
                        .to_target = options.link,
                        .from_target = mirrored(options.link),
                        .pair = true});
  std::cout << link.port() << std::endl;
  run_until(options, [] { return false; });
}

}  // namespace
}  // namespace ulvo::testing::sending

int main(int count, char** arguments) try {
  using namespace ulvo::testing::sending;
  const program_options options = parse_command_line({arguments + 1, arguments + count});
  if (options.help) {
    std::cout << usage();
  } else if (options.relay_target) {
    relay(options);
  } else {
    send(options);
  }
  return 0;
} catch (const std::exception& error) {
  // Errors go to the error stream, which keeps them out of the output where the port is read.
  std::cerr << "ulvo_test_sender: " << error.what() << '\n';
  return 1;
}
