// Our output as other programs read it, and what the kernel says about our calls.
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/resource.h>

#include <fstream>
#include <future>

#include "foundation/system/process_utilities.h"
#include "foundation/system/tcp_utilities.h"
#include "foundation/text/base64.h"
#include "foundation/text/data_dumping.h"
#include "foundation/text/strings.h"
#include "foundation/thread/thread_control.h"
#include "platform/asio.h"
#include "platform/cpu_features.h"
#include "platform/dynamic_library.h"
#include "platform/thread.h"
#include "support/posix/child_process.h"

namespace ulvo::testing {
namespace {

namespace fs = std::filesystem;

TEST(Base64, AgreesWithOpenssl) {
  const byte_vector bytes = seeded_bytes(1000);
  const std::string plain(bytes.begin(), bytes.end());
  // Without -A, openssl breaks its output into lines, which the decoder must skip. With it, the
  // output is one line as from base64_encode(): 1000 bytes make 334 groups, or 1336 characters
  // ending in "==".
  EXPECT_EQ(base64_decode(run({"openssl", "base64"}, plain)), plain);
  EXPECT_EQ(base64_encode(bytes), trimmed(run({"openssl", "base64", "-A"}, plain)));
}

TEST(DataDumping, PythonReadsBothForms) {
  using namespace data_dumping;
  // Holds what JSON or XML must escape (quotes, a backslash, markup, a tab) and a character of two
  // UTF-8 bytes.
  const std::string awkward = "\"quoted\" \\ <a href='x'> & \t\xc3\xa9";
  const node_list items{make_property("item", -7), std::make_shared<value_node>("bare", true)};
  const node_list nodes{std::make_shared<struct_node>("outer", node_list{make_property("text", awkward)}),
                        std::make_shared<list_node>("items", items)};
  const auto python = [](const std::string& script, const std::ostringstream& input) {
    // Python reads the script from its arguments and the document from standard input. The utf8
    // mode makes the result independent of the locale.
    return run({"python3", "-X", "utf8", "-c", "import json, sys, xml.etree.ElementTree as xml\n" + script},
               input.str());
  };
  for (const bool pretty : {false, true}) {
    std::ostringstream json;
    std::ostringstream xml;
    ASSERT_TRUE(dump_json(nodes, json, pretty) && dump_xml(nodes, xml, pretty));
    EXPECT_EQ(python("d = json.load(sys.stdin); print(d['outer']['text'], *d['items'])", json), awkward + " -7 bare\n");
    // Unpacking into a and b also fails unless `items` has exactly two children. A bare value
    // appears as a tag here, but as a string in JSON.
    EXPECT_EQ(
        python("d = xml.parse(sys.stdin); a, b = d.find('items'); print(d.findtext('outer/text'), a.text, b.tag)", xml),
        awkward + " -7 bare\n");
  }
}

TEST(SystemCall, PassesWordsWithoutAShellOrOpenFilesAndLeavesNoZombie) {
  const temporary_folder folder;
  // Stays open during the call, so that the script would find it among its own descriptors if it
  // were inherited.
  const std::ofstream open_file(folder / "private");
  // The script writes each argument followed by "|", then how many descriptors point to the
  // private file. It is a temporary stream, closed at the end of the statement, because Linux
  // refuses to execute a file that is open for writing. Its id appears last and by renaming, so
  // whoever sees `id` finds both files complete.
  std::ofstream(folder / "Ulvo") << "#!/bin/sh\n"
                                    "{ printf '%s|' \"$@\"; ls -l /proc/$$/fd | grep -c private; } >words\n"
                                    "echo $$ >id.new; mv id.new id\n";
  fs::permissions(folder / "Ulvo", fs::perms::owner_all);
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  // The result is kept, not asserted, until the current directory, which the whole process shares,
  // is restored.
  const bool started = Utils::System::SystemCall("Ulvo $HOME;id " + quote_argument("two words\\") + " *");
  fs::current_path(previous);

  ASSERT_TRUE(started && wait_until([&] { return fs::exists(folder / "id"); }));
  EXPECT_EQ(read_file(folder / "words"), bytes_of("$HOME;id|two words\\|*|0\n"));
  std::string id;
  std::ifstream(folder / "id") >> id;
  // A process that has ended keeps its entry in /proc until its parent collects it.
  EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + id); }));
}

TEST(ThreadControl, KernelSeesNameAndPriorityOfTheRightThread) {
  static constexpr int weakest_nice = 19;
  const int own_nice = getpriority(PRIO_PROCESS, 0);
  std::promise<void> lowered;
  // The thread checks its own name and affinity, then waits until the main thread has changed its
  // priority from outside. On Linux getpriority() with 0 reads the calling thread, so the two
  // checks tell whose priority was changed.
  std::thread thread([go = lowered.get_future()] {
    set_thread_name(nullptr);
    // Linux keeps 15 characters of a thread name, so the rest is cut.
    set_thread_name("longer_than_fifteen");
    std::string name;
    std::ifstream("/proc/thread-self/comm") >> name;
    EXPECT_EQ(name, "longer_than_fif");

    const int processor = sched_getcpu();
    EXPECT_FALSE(platform::set_current_thread_affinity(0));
    // The mask has 32 bits; shifting by more would be undefined. The current processor is one the
    // thread is known to be allowed on.
    if (processor < 32) {
      EXPECT_TRUE(platform::set_current_thread_affinity(1U << processor));
      EXPECT_EQ(sched_getcpu(), processor);
    }
    go.wait();
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), weakest_nice);
  });
  EXPECT_TRUE(set_thread_priority_percent(thread, 0));
  lowered.set_value();
  thread.join();
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own_nice);
}

TEST(TcpUtilities, ReadAndSetWhatTheKernelOffers) {
  using namespace Utils::Net;
  using asio::ip::tcp;
  asio::io_context io;
  // Port 0 lets the kernel choose a free one. The connection completes without an accept, since
  // the kernel does the handshake for a listening socket.
  const tcp::acceptor listener(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  tcp::socket socket(io);
  socket.connect(listener.local_endpoint());

  EXPECT_THAT(get_availiable_algos(), ::testing::Contains(get_default_algo()));
  EXPECT_TRUE(set_algo(socket.native_handle(), "reno"));
  EXPECT_FALSE(set_algo(socket.native_handle(), "no_such_algorithm_at_all"));
  // Read after the refused change, to show that "reno" is still set.
  EXPECT_EQ(get_algo(socket.native_handle()), "reno");
  EXPECT_EQ(get_tcp_stats(socket.native_handle()).value().total_retransmissions, 0U);
  EXPECT_TRUE(get_congestion_info(socket.native_handle()));
  EXPECT_FALSE(get_tcp_stats(-1) || get_algo(-1) || get_congestion_info(-1));
}

TEST(CpuFeatures, AgreeWithTheKernel) {
  // The blanks around each flag make it match as a whole word.
  const std::string cpuinfo = run({"cat", "/proc/cpuinfo"});
  EXPECT_EQ(has_avx2(), contains(cpuinfo, " avx2 "));
  EXPECT_EQ(has_avx512f(), contains(cpuinfo, " avx512f "));
}

TEST(DynamicLibrary, FindsAFunction) {
  void* library = load_library("libm.so.6");
  const auto square_root = reinterpret_cast<double (*)(double)>(get_library_function(library, "sqrt"));
  // Stops here on null, since the next line calls the pointer. The library may be freed only after
  // that call.
  ASSERT_NE(square_root, nullptr);
  EXPECT_EQ(square_root(9), 3);
  EXPECT_TRUE(free_library(library));
  EXPECT_EQ(get_library_function(load_library("no_such_library.so"), "sqrt"), nullptr);
}

}  // namespace
}  // namespace ulvo::testing
