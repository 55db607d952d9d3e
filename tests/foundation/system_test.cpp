/*
 * Checks the helpers that deal with the machine: addresses, processor load, system figures,
 * command lines and files. The address, load and quoting tests use fixed inputs with exact
 * results, while the figures of the running machine can only be held to ranges. The file tests
 * build their trees in a temporary folder. The command line tests split what quote_argument()
 * joined, so both sides must agree on the rules.
 */
#include <gmock/gmock.h>

#include "foundation/system/address.h"
#include "foundation/system/cpu_usage.h"
#include "foundation/system/file_utilities.h"
#include "foundation/system/process_utilities.h"
#include "foundation/system/system_figures.h"
#include "platform/command_line.h"
#include "support/captured_log.h"
#include "support/fixtures.h"
#include "support/manual_clock.h"

namespace ulvo::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(Address, KnowsThePrivateRanges) {
  // Multicast, loopback and unspecified addresses count as private too. An IPv4 address mapped
  // into IPv6 is judged by its IPv4 part, here and in the second list.
  for (const char* text :
       {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.0.1", "169.254.1.1", "127.0.0.1", "239.1.1.1", "0.0.0.0",
        "::1", "::", "ff02::1", "fd12::1", "fe80::1", "::ffff:192.168.1.1", "::ffff:127.0.0.2"}) {
    EXPECT_TRUE(is_private_address(asio::ip::make_address(text))) << text;
  }
  for (const char* text :
       {"172.15.0.1", "172.32.0.1", "192.169.0.1", "8.8.8.8", "fc00::1", "fe81::1", "2001:db8::1", "::ffff:8.8.8.8"}) {
    EXPECT_FALSE(is_private_address(asio::ip::make_address(text))) << text;
  }
}

TEST(Address, ReadsSocketAddressesOfBothFamilies) {
  const auto parse = [](int family, std::string_view after_family) {
    // Starts zeroed, so bytes that the text does not give are 0.
    sockaddr_storage address{};
    address.ss_family = static_cast<std::uint16_t>(family);
    std::ranges::copy(from_hex(after_family), reinterpret_cast<std::uint8_t*>(&address) + sizeof address.ss_family);
    return endpoint_from_sockaddr(address);
  };
  using asio::ip::udp;
  // Port and address are in network order: 0x1388 is 5000 and c0000201 is 192.0.2.1.
  EXPECT_EQ(parse(AF_INET, "1388 c0000201"), udp::endpoint(asio::ip::make_address("192.0.2.1"), 5000));
  // After the port come four bytes of flow information, the address and the scope, which is in the
  // machine's own order, so 07000000 is 7 on a little-endian one.
  EXPECT_EQ(parse(AF_INET6, "1388 00000000 fe800000000000000000000000000001 07000000"),
            udp::endpoint(asio::ip::address_v6(asio::ip::make_address_v6("fe80::1").to_bytes(), 7), 5000));
  EXPECT_EQ(parse(AF_UNSPEC, "1388"), std::nullopt);
}

TEST(CpuUsage, IsRenewedAfterEachProcessorSecondAndSampledSparingly) {
  manual_clock clock;
  std::optional<platform::processor_times> times;
  int samples = 0;
  cpu_usage_meter meter([&] {
    ++samples;
    return times;
  });
  // Moves the clock by 100 ms, the least after which the meter samples again.
  const auto percent_at = [&](std::optional<platform::processor_times> reached) {
    times = reached;
    clock.advance_ms(100);
    return cpu_usage_percent(meter);
  };
  // A single sample has nothing to be compared with, so there is no figure yet.
  EXPECT_EQ(percent_at({{.idle = 0, .kernel = 0, .user = 0}}), -1);
  // Kernel time includes idle time: 17 + 3 = 20 million units in all, 15 of them idle, leave 5
  // busy, or 25 percent.
  EXPECT_EQ(percent_at({{.idle = 15'000'000, .kernel = 17'000'000, .user = 3'000'000}}), 25);
  // Only 9 million units have passed since the last figure, too few for a new one. The next sample
  // makes it 10 million with 1 million idle, counted from the same starting point: 90 percent.
  EXPECT_EQ(percent_at({{.idle = 15'000'000, .kernel = 17'000'000, .user = 12'000'000}}), 25);
  EXPECT_EQ(percent_at({{.idle = 16'000'000, .kernel = 18'000'000, .user = 12'000'000}}), 90);

  samples = 0;
  clock.advance_ms(99);
  EXPECT_EQ(cpu_usage_percent(meter), 90);
  EXPECT_EQ(samples, 0);
  // A failed sample replaces the old figure with -1.
  EXPECT_EQ(percent_at(std::nullopt), -1);
}

TEST(SystemFigures, DescribeThisMachine) {
  EXPECT_THAT(cpu_usage_percent(), ::testing::AllOf(::testing::Ge(0), ::testing::Le(100)));
  EXPECT_GT(total_physical_memory().value(), 0U);
  if constexpr (sizeof(void*) == 8) {  // 32-bit Wine cuts the total, but not the free memory, to 32 bits.
    EXPECT_THAT(memory_load_percent(), ::testing::AllOf(::testing::Ge(0), ::testing::Le(100)));
    EXPECT_GT(total_physical_memory().value(), memory_usage().value().available_bytes);
  }
  EXPECT_NE(os_info().value().caption, "");
  // value() throws if the system gave no answer, which fails the test.
  const platform::processor_description processor = processor_info().value();
  EXPECT_GE(processor.processors, 1);
  EXPECT_GE(processor.logical_processors, processor.cores);
  EXPECT_GE(processor.cores, 1);
  EXPECT_EQ(gpu_name("no such vendor").value_or(""), "");
  EXPECT_NE(computer_name(), "");
  // Holds only while the test program lies in a directory of this name.
  EXPECT_EQ(fs::path(module_directory().value()).filename(), "tests");
}

TEST(CommandLine, QuotedTextStaysOneArgument) {
  // An inner quote becomes a blank and a percent sign is dropped.
  EXPECT_EQ(quote_argument("a\"b%c"), "\"a bc\"");
  std::string line;
  // A backslash at the end must be doubled, or it would escape the closing quote and join the next
  // argument.
  for (const char* text : {"", "two words", R"(C:\dir\)", R"(\\%)", R"(x\" --evil)"})
    line += quote_argument(text) + ' ';
  EXPECT_THAT(platform::split_command_line(line), ElementsAre("", "two words", R"(C:\dir\)", R"(\\)", R"(x\  --evil)"));
  // Before a quote, each pair of backslashes stands for one. Three leave a literal quote, as in
  // the first word; two leave a quote that opens quoted text, so the blank in "d e" does not
  // split.
  EXPECT_THAT(platform::split_command_line(R"( a\\\"b  c\\"d e" )"), ElementsAre(R"(a\"b)", R"(c\d e)"));
}

TEST(CommandLine, MissingProgramIsReported) {
  const captured_log log;
  EXPECT_FALSE(Utils::System::SystemCall("Ulvo --go"));
  // 2 is the error number for a missing file on both Linux and Windows.
  EXPECT_TRUE(log.contains("Utils::System::SystemCall Ulvo --go FAILED 2"));
}

TEST(Files, ChecksNamesAndPaths) {
  // Device names are reserved only in capitals and only with the digits 1 to 9, as far as these
  // cases go.
  for (const char* name : {"a.txt", "COM0", "COM10", "nul", "CONSOLE", "a..b"})
    EXPECT_TRUE(is_valid_file_name(name)) << name;
  // Blanks around the name and anything after the dot do not hide a device name. Bytes beyond
  // ASCII are refused here, but accepted in paths below.
  for (const char* name : {" ", "..", " .. ", "NUL.txt", " COM1 ", "LPT9.x", "a\xc8", "a\tb", "a/b", "a\\b", "a?"}) {
    EXPECT_FALSE(is_valid_file_name(name)) << name;
  }
  for (const char* path : {"a/b\\c", "a\xc8", "/a..b"}) EXPECT_TRUE(is_valid_path(path)) << path;
  // ".." is refused only as a whole element, with either slash as separator; "/a..b" above passes.
  for (const char* path : {"", "..", "a/../b", "a\\..", "..\\x", "a:b", "a\nb"})
    EXPECT_FALSE(is_valid_path(path)) << path;
}

TEST(Files, CopiesATreeOverAnOlderOneAndReportsWhatFails) {
  const temporary_folder folder;
  ASSERT_TRUE(create_directory_tree(folder / "from/inner") && create_directory_tree(folder / "to"));
  write_file(folder / "from/inner/deep", bytes_of("deep"));
  write_file(folder / "from/top", bytes_of("new"));
  // Longer than its replacement: if the copy did not cut the old file, "newer" would remain.
  write_file(folder / "to/top", bytes_of("older"));

  ASSERT_TRUE(copy_directory_tree(folder / "from", folder / "to"));
  EXPECT_EQ(read_file(folder / "to/top"), bytes_of("new"));
  EXPECT_EQ(read_file(folder / "to/inner/deep"), bytes_of("deep"));
  std::vector<std::string> entries;
  EXPECT_TRUE(list_directory_entries(folder / "to", entries));
  EXPECT_EQ(entries.size(), 2U);

  EXPECT_FALSE(copy_directory_tree(folder / "missing", folder / "to"));
  // The target lies inside the source, so a copy would keep meeting its own output.
  EXPECT_FALSE(copy_directory_tree(folder / "from", folder / "from/inner/copy"));
  // Opening the target for writing would empty the source, so the content is checked again
  // afterwards.
  EXPECT_FALSE(copy_file_overwriting(folder / "from/top", folder / "from/top"));
  EXPECT_EQ(read_file(folder / "from/top"), bytes_of("new"));
  // A directory that is not empty now stands where the file has to go.
  ASSERT_TRUE(remove_file_path(folder / "to/top") && create_directory_tree(folder / "to/top/in the way"));
  EXPECT_FALSE(copy_directory_tree(folder / "from", folder / "to"));

  // Removing a single path does not take a filled directory with it; that needs remove_tree().
  EXPECT_FALSE(remove_file_path(folder / "to"));
  EXPECT_TRUE(remove_tree(folder / "to"));
  EXPECT_FALSE(list_directory_entries(folder / "to", entries));
}

}  // namespace
}  // namespace ulvo::testing
