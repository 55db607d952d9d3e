/*
 * Runs the real VLC against local senders and servers, over the native protocol, RIST, HTTP, HTTPS
 * and TCP, and checks the bytes, decoded frames, logs and exit status that come of it. Tests of
 * whole streams let `vlc_home` dump to a file and compare; interactive ones start VLC with its
 * remote-control interface and poll it through ask(). One test changes what VLC finds installed,
 * by mounting a folder over the system's plug-ins in a mount namespace of its own, before it
 * starts a sender or makes a home.
 */
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>

#include "player/vlc/vlc_player.h"
#include "support/certificates.h"
#include "support/ports.h"
#include "support/sender/rist/rist_test_sender.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing {
namespace {

using ::testing::HasSubstr;

// 64 hexadecimal digits are 256 bits, as the AES-256 streams need.
const std::string key(64, 'e');

// Of a stream that goes on, VLC keeps the last bytes in its buffers.
constexpr std::size_t held_back = 100'000;

::testing::AssertionResult plays_the_start_of(const byte_vector& content, const std::string& address,
                                              const std::vector<std::string>& options = {}) {
  // The content must be longer than `held_back`, or the unsigned subtraction would wrap.
  const byte_view start = byte_view(content).first(content.size() - held_back);
  return same_bytes(vlc_home().dump(address, start.size(), options), start);
}

// Sends a command to VLC's remote-control interface, and gives the number that `pattern` finds in its last answer.
int ask(child_process& vlc, const std::string& command, const std::string& pattern) {
  vlc.write_input(command + "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string output = vlc.output();
  std::smatch found;
  // The leading pattern is greedy and crosses line ends, so the last match counts: after 12 and
  // then 57 decoded frames, the answer is 57. No match gives -1, which keeps a polling test
  // waiting.
  return std::regex_search(output, found, std::regex("[^]*" + pattern)) ? std::stoi(found[1]) : -1;
}

const std::vector<std::string> remote_control{"--intf=oldrc", "--rc-fake-tty", "--vout=dummy", "--aout=dummy"};

// Takes the list by value, so that `remote_control` stays as it is when tests append to it.
std::vector<std::string> operator+(std::vector<std::string> words, const std::string& word) {
  words.push_back(word);
  return words;
}

bool write_proc_file(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  // A refusal by the kernel shows only when the buffered text is really written, hence the flush.
  return static_cast<bool>(file.flush());
}

// Without root, a user namespace of our own, in which we keep our ids, gives the right to mount.
bool enter_own_user_namespace() {
  // Read first: in the new namespace, until the maps are written, both calls would give the
  // overflow id instead.
  const uid_t user = getuid();
  const gid_t group = getgid();
  // The process may have only one thread here, or unshare fails. The order matters too: without
  // privileges, the kernel accepts a group map only after setgroups is denied. For user 1000 the
  // map reads "1000 1000 1", one id mapped to itself.
  return unshare(CLONE_NEWUSER) == 0 && write_proc_file("/proc/self/setgroups", "deny") &&
         write_proc_file("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") &&
         write_proc_file("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
}

// Lays `extra` over VLC's folder of access plug-ins, as `cmake --install` would have put them there. Only this thread
// and the programs it starts see them, and nothing is left when the test's process ends, however it ends.
::testing::AssertionResult install_for_this_process(const std::filesystem::path& extra) {
  const std::string access = std::string(ULVO_VLC_PLUGINS_FOLDER) + "/access";
  // The leftmost layer is on top, so a file in `extra` hides one of the same name. With lower
  // layers alone, the overlay can only be read.
  const std::string layers = "lowerdir=" + extra.string() + ":" + access;
  // Private first, or the mount would show in the namespace that the rest of the machine shares.
  if ((geteuid() != 0 && !enter_own_user_namespace()) || unshare(CLONE_NEWNS) != 0 ||
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("overlay", access.c_str(), "overlay", MS_RDONLY, layers.c_str()) != 0) {
    return ::testing::AssertionFailure() << "cannot lay a folder over " << access
                                         << " (as root, or with user namespaces): " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

// A silent sender: each copy of the module that VLC tries makes its own attempts.
std::string log_of_attempts_to_reach_a_silent_sender(const vlc_home& home) {
  const test_sender silent({.streams = {{.content = clip()}}, .pulls = {.answers = {ignore_pull()}}});
  child_process vlc(home.command({"-vv", "--ulvo-logmode=1", silent.url()}));
  // VLC must have asked at least once before it is stopped, or the log might hold no attempt.
  EXPECT_TRUE(silent.wait_for([](const sender_record& seen) { return !seen.pulls.empty(); }));
  vlc.send_signal(SIGINT);
  EXPECT_EQ(vlc.wait(), 0);
  return vlc.errors();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Vlc, TriesOnlyTheBuildsPluginWhateverIsInstalled) {
  const temporary_folder installed;
  const std::filesystem::path plugin = build_folder() / "plugins" / "libaccess_ulvo_plugin.so";
  // One copy has the very name of the build's plug-in, the other a different name that contains
  // "ulvo"; both must be left out.
  std::filesystem::copy_file(plugin, installed / plugin.filename().string());
  std::filesystem::copy_file(plugin, installed / "libaccess_ulvo_old_plugin.so");
  ASSERT_TRUE(install_for_this_process(installed.path()));

  // Made after the mount, because the constructor links what the system's plug-in folder holds at
  // that moment.
  const vlc_home home;
  EXPECT_EQ(count_of(run(home.command({"--list"})), "Ulvo access plugin"), 1);
  EXPECT_EQ(count_of(log_of_attempts_to_reach_a_silent_sender(home), "ulvo_connect_url before"), 1);
}

TEST(Vlc, ListsTheModuleAndItsOptions) {
  const vlc_home home;
  EXPECT_THAT(run(home.command({"--list"})), HasSubstr("Ulvo access plugin version 1.16.5.44584"));
  const std::string help = run(home.command({"--module=Ulvo Access", "--advanced"}));
  // The space after "ulvo-fec" keeps "--ulvo-fecblock" from passing for it.
  for (const char* option :
       {"ulvo-dec-key", "ulvo-logmode", "ulvo-latency", "player-cache", "ulvo-full-frames", "ulvo-fixed-latency",
        "ulvo-adaptive-latency", "ulvo-fixed-end-to-end-delay", "ulvo-fec ", "ulvo-fecblock"}) {
    EXPECT_THAT(help, HasSubstr(std::string("--") + option));
  }
}

TEST(Vlc, GetsEveryByteOfANativeStream) {
  const byte_vector content = clip();
  const test_sender lossy({.streams = {{.content = content}}, .path = both_ways({.loss = 0.1, .reordering = 0.05})});
  EXPECT_TRUE(plays_the_start_of(content, lossy.url()));

  const test_sender encrypted(
      {.streams = {{.content = content}}, .media = {.encryption = {sender_cipher::aes256, key}}});
  EXPECT_TRUE(plays_the_start_of(content, encrypted.url(), {"--ulvo-dec-key=" + key}));
}

TEST(Vlc, GetsEveryByteOfARistStream) {
  const byte_vector content = clip();
  const rist_test_sender sender({.content = content, .bitrate = 2'000'000, .to_receiver = {.loss = 0.05}});
  EXPECT_TRUE(plays_the_start_of(content, "ulvo://" + sender.url() + "?latency=2000"));
}

// The sender resends nothing, so only the parity that VLC asks for can fill these gaps.
TEST(Vlc, AsksForTheParityThatRepairsAStream) {
  const byte_vector content = clip();
  const test_sender sender({.streams = {{.content = content}},
                            .media = {.retransmit = false},
                            .path = {.drop_payload = drop_always({45, 46, 47, 130, 201})}});
  EXPECT_TRUE(plays_the_start_of(content, sender.url(), {"--ulvo-fec=25", "--ulvo-fecblock=400"}));
  const sender_record record = sender.record();
  // Asks for more than a quarter of the data count: for 1,000 data packets, 250 parity packets are
  // too few and 251 enough.
  EXPECT_GT(record.parity_packets * 4, record.data_packets);
  ASSERT_FALSE(record.pulls.empty());
  EXPECT_EQ(record.pulls.back().fec.block_ms, 400u);
}

// VLC reads ahead into a ring of 16 MiB, and offers ever less room as it nears the ring's end.
TEST(Vlc, GetsEveryByteOverHttpBeyondItsReadAheadRing) {
  const vlc_home home;
  // 18,000,000 bytes exceed the ring's 16,777,216 by more than a million, so reading goes on past
  // its end.
  const byte_vector content = seeded_bytes(18'000'000);
  write_file(home.path_of("big.ts"), content);
  const std::string port = std::to_string(free_ports());
  const child_process server({"python3", "-um", "http.server", "--bind=127.0.0.1", "-d", home.path_of(""), port});
  ASSERT_TRUE(server.wait_for_text("Serving"));
  EXPECT_TRUE(same_bytes(home.dump("ulvo://http://127.0.0.1:" + port + "/big.ts", content.size()), content));
}

TEST(Vlc, GetsEveryByteOverHttps) {
  const vlc_home home;
  const certificate authority = certificate::authority();
  // command() names trusted.pem in SSL_CERT_FILE, which lets VLC accept the certificate that this
  // authority issues to the server.
  authority.write(home.path_of(""), "trusted");
  const auto files = authority.issue({.ip_addresses = {"127.0.0.1"}}).write(home.path_of(""));
  const std::string place = "127.0.0.1:" + std::to_string(free_ports());
  // With -WWW the server gives out files relative to its current folder, hence the change of
  // folder.
  const child_process server({"env", "-C", clip_path().parent_path(), "openssl", "s_server", "-WWW", "-accept", place,
                              "-cert", files.certificate_file, "-key", files.key_file});
  ASSERT_TRUE(server.wait_for_text("ACCEPT"));
  const byte_vector content = clip();
  EXPECT_TRUE(same_bytes(home.dump("ulvo://https://" + place + "/short.ts", content.size()), content));
}

TEST(Vlc, GetsEveryByteOverTcp) {
  const child_process server({"python3", "-uc",
                              "import socket, sys\n"
                              "server = socket.create_server(('127.0.0.1', 0))\n"
                              "print(server.getsockname()[1], 'listens')\n"
                              "server.accept()[0].sendfile(open(sys.argv[1], 'rb'))",
                              clip_path()});
  ASSERT_TRUE(server.wait_for_text("listens"));
  // The server prints, say, "40123 listens" for a port that the system chose, and stoi stops at
  // the space. It serves one connection and then exits, which ends the stream.
  const std::string address = "ulvo://tcp://127.0.0.1:" + std::to_string(std::stoi(server.output())) + "/";
  const byte_vector content = clip();
  EXPECT_TRUE(same_bytes(vlc_home().dump(address, content.size()), content));
}

TEST(Vlc, DecodesPictureAndSoundOfAnEncryptedStreamOverALossyLink) {
  const test_sender sender({.streams = {{.content = clip("long.ts")}},
                            .media = {.encryption = {sender_cipher::aes256, key}},
                            .path = both_ways({.loss = 0.05})});
  const vlc_home home;
  // The parentheses join option and key into one word; without them, each would be appended on its
  // own.
  child_process vlc(home.command(remote_control + ("--ulvo-dec-key=" + key) + sender.url()));
  EXPECT_TRUE(wait_until([&] { return ask(vlc, "stats", "video decoded *: *(\\d+)") >= 50; })) << vlc.errors();
  EXPECT_GT(ask(vlc, "stats", "audio decoded *: *(\\d+)"), 50);
  // The -1 of a missing answer fails as well, so absent statistics cannot pass for zero.
  EXPECT_EQ(ask(vlc, "stats", "discontinuities *: *(\\d+)"), 0);

  // VLC counts only frames; the plug-in says on closing what the link cost.
  vlc.write_input("quit\n");
  EXPECT_EQ(vlc.wait(), 0);
  // The lost and the retransmitted counts must both start with 1 to 9, so a run in which the link
  // lost nothing fails.
  EXPECT_THAT(vlc.errors(), ::testing::ContainsRegex("Packets lost on the network: [1-9][0-9]*; repaired by "
                                                     "retransmission: [1-9][0-9]*, by FEC: 0; lost for good: 0\n"));
}

TEST(Vlc, SeeksInOnDemandContent) {
  // Hardly faster than it plays, or VLC would find the new position in what it has read ahead.
  const test_sender sender(
      {.streams = {{.content = clip("long.ts"), .on_demand = true, .transfer_bitrate = 2'500'000}}});
  const vlc_home home;
  child_process vlc(home.command(remote_control + sender.url()));
  // The answer is a number alone on its line, which tells it from other output.
  const auto seconds_played = [&] { return ask(vlc, "get_time", "\n(\\d+)\r\n"); };
  ASSERT_TRUE(wait_until([&] { return seconds_played() >= 1; })) << vlc.errors();

  // Were the seek ignored, the clock would pass through the seconds in between.
  const int before = seconds_played();
  vlc.write_input("seek 75%\n");
  int after = 0;
  ASSERT_TRUE(wait_until([&] { return (after = seconds_played()) > before + 3; }));
  // Accepts 12 to 18. With `before` at 1, a clock that merely ran on would end the wait at about 5
  // and fail here.
  EXPECT_NEAR(after, 15, 3);
  EXPECT_FALSE(sender.record().seeks.empty());
}

TEST(Vlc, SaysWhyItCannotConnect) {
  const test_sender full({.streams = {{.content = clip()}}, .pulls = {.answers = {refuse_pull(sender_status::full)}}});
  // One refusal by the sender, one address that cannot be used, and one port on which nothing
  // listens.
  const std::pair<std::string, std::string> cases[] = {
      {full.url(), "Server full."},
      {"ulvo://no-stream-named", "Bad URL."},
      {"ulvo://tcp://127.0.0.1:" + std::to_string(free_ports()) + "/", "Not connected."},
  };
  for (const auto& [address, reason] : cases) {
    const vlc_home home;
    child_process vlc(home.command({address}));
    // VLC ends by itself after the failure, through --play-and-exit, and with status 0, so only
    // its log tells the reason.
    EXPECT_EQ(vlc.wait(), 0);
    EXPECT_THAT(vlc.errors(), HasSubstr("Connection attempt failed. Error:" + reason));
  }
}

TEST(Vlc, StopsWhileTheStreamIsStalled) {
  const test_sender stalled({.streams = {{.content = clip()}}, .media = {.payload_limit = 3}});
  const vlc_home home;
  child_process vlc(home.command({"-vv", stalled.url()}));
  // Stopping any earlier would test an interrupted connection attempt, not a stream that has run
  // dry.
  ASSERT_TRUE(vlc.wait_for_text("Open_CPP complete successfully"));
  vlc.send_signal(SIGINT);
  EXPECT_EQ(vlc.wait(), 0);
  // The sender must be told of the end, not just lose its receiver.
  EXPECT_TRUE(stalled.wait_for([](const sender_record& seen) { return !seen.disconnect_reasons.empty(); }));
}

TEST(Vlc, StopsBetweenAttemptsToReachASilentSender) {
  // A second attempt after the signal would log the line again and make the count 2.
  EXPECT_EQ(count_of(log_of_attempts_to_reach_a_silent_sender(vlc_home()), "ulvo_connect_url before"), 1);
}

}  // namespace
}  // namespace ulvo::testing
