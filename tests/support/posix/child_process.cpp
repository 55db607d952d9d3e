/*
 * Starts a program with fork and exec, its input on a socket pair and its output in two files of a
 * temporary folder, which can be read while it runs and never fill up and stall it as a pipe
 * would. status_ stays empty until wait has reaped the child, and so tells the other methods
 * whether the process id is still the child's. run joins the steps: write, close the input, wait,
 * check, read.
 */
#include "support/posix/child_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <system_error>

namespace ulvo::testing {
namespace {

constexpr int not_found_status = 127;
constexpr int signal_status_base = 128;

int checked(int result, const char* call) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), call);
  return result;
}

int create_file(const std::filesystem::path& path) {
  return checked(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR), "open");
}

std::string text_of(const std::filesystem::path& path) {
  const byte_vector bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

child_process::child_process(const std::vector<std::string>& command) {
  std::vector<char*> arguments;
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  // execvp finds the end of the list by this null. The list is built before the fork, because
  // allocating in the child could hang on a lock that another thread held.
  arguments.push_back(nullptr);

  // A socket, not a pipe, so that writing to a program that has ended raises no signal.
  int input[2];
  checked(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input), "socketpair");
  const int output = create_file(folder_ / "output");
  const int errors = create_file(folder_ / "errors");

  id_ = checked(fork(), "fork");
  if (id_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The copies that dup2 makes lack the close-on-exec flag, so these three outlive the exec.
    dup2(input[0], STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    closefrom(STDERR_FILENO + 1);
    execvp(arguments[0], arguments.data());
    // Reached only when execvp fails. _exit skips the exit handlers and the buffered output that
    // the child copied from the parent.
    _exit(not_found_status);
  }
  input_ = input[1];
  // If the parent kept the child's end of the socket open, writing to a program that has ended
  // would not fail.
  for (const int descriptor : {input[0], output, errors}) close(descriptor);
}

child_process::~child_process() {
  close_input();
  if (status_) return;
  // Killing and then reaping leaves no zombie, and the program has stopped writing before folder_
  // is removed, after this body.
  send_signal(SIGKILL);
  waitpid(id_, nullptr, 0);
}

// send may take only a part, so the loop drops what went out and sends the rest. If the program
// has ended, it throws.
void child_process::write_input(std::string_view text) {
  while (!text.empty()) text.remove_prefix(checked(send(input_, text.data(), text.size(), MSG_NOSIGNAL), "send"));
}

void child_process::close_input() {
  if (input_ >= 0) close(std::exchange(input_, -1));
}

void child_process::send_signal(int number) {
  // Once the child is reaped, the system may give its id to another process.
  if (!status_) kill(id_, number);
}

std::optional<int> child_process::wait(std::chrono::milliseconds limit) {
  int state = 0;
  // A child can be reaped only once, so its status is kept for later calls.
  if (!status_ && wait_until([&] { return waitpid(id_, &state, WNOHANG) == id_; }, limit)) {
    // A program that exits with 3 gives 3; one ended by SIGKILL, number 9, gives 137.
    status_ = WIFEXITED(state) ? WEXITSTATUS(state) : signal_status_base + WTERMSIG(state);
  }
  return status_;
}

std::string child_process::output() const { return text_of(folder_ / "output"); }

std::string child_process::errors() const { return text_of(folder_ / "errors"); }

bool child_process::wait_for_text(std::string_view text, std::chrono::milliseconds limit) const {
  return wait_until([&] { return (output() + errors()).find(text) != std::string::npos; }, limit);
}

std::string run(const std::vector<std::string>& command, std::string_view input) {
  child_process program(command);
  program.write_input(input);
  program.close_input();
  const std::optional<int> status = program.wait(4 * patience);
  // An empty status is unequal to 0 too, so a program that did not end also lands here, and is
  // killed as `program` goes.
  if (status != 0) {
    throw std::runtime_error(command[0] + (status ? " ended with status " + std::to_string(*status) : " did not end") +
                             "\n" + program.errors());
  }
  return program.output();
}

}  // namespace ulvo::testing
