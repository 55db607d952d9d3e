/*
 * Answers questions about the running process from /proc and the C library, and starts other
 * programs with posix_spawn. A started child is handed to a detached thread whose only work is to
 * collect its exit status.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/command_line.h"

namespace ulvo::platform {
namespace {

// A child that nobody waits for would stay in the process table as long as we run.
void reap_when_ended(pid_t child) {
  std::thread([child] {
    // A signal may interrupt the wait, which must then begin again or the child would stay
    // uncollected.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

int current_process_id() { return getpid(); }

std::optional<std::string> executable_directory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return executable.parent_path().string();
}

std::string computer_name() {
  // One byte more than gethostname is offered stays zero, so the name is terminated even if it was
  // cut off.
  std::array<char, HOST_NAME_MAX + 1> name{};
  return gethostname(name.data(), name.size() - 1) == 0 ? name.data() : "";
}

void write_debugger_output(const char* /*text*/) {}

std::error_code start_process(const std::string& program, const std::string& command_line) {
  std::vector<std::string> words = split_command_line(command_line);
  // The first word becomes the program's own name, so an empty command line still needs one.
  if (words.empty()) words.push_back(program);
  std::vector<char*> arguments;
  arguments.reserve(words.size() + 1);
  // These pointers lead into `words`, which must not change until the child has been spawned.
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);

  // The program is looked up under the current directory, not along PATH: "tool" becomes "./tool".
  const std::string path = "./" + program;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes descriptors 3 and up in the child; the three standard streams stay open.
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t child = 0;
  if (error == 0) error = posix_spawn(&child, path.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  // Only a real child may be waited for: with an id of 0, waitpid would take any child of our
  // process group.
  if (error == 0) reap_when_ended(child);
  return {error, std::system_category()};
}

}  // namespace ulvo::platform
