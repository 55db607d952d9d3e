// Other programs as test peers: ffmpeg, openssl, the player. A program that is missing fails the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.h"
#include "support/wait.h"

namespace ulvo::testing {

// A running program, found through PATH. It is killed when this object goes, or when the thread that made it ends.
class child_process {
 public:
  explicit child_process(const std::vector<std::string>& command);
  ~child_process();

  void write_input(std::string_view text);
  void close_input();
  void send_signal(int number);

  // The exit status (128 plus the number of a fatal signal), or nothing if the program still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = patience);

  // What the program has written so far.
  std::string output() const;
  std::string errors() const;

  // Waits until `text` shows in either.
  [[nodiscard]] bool wait_for_text(std::string_view text, std::chrono::milliseconds limit = patience) const;

 private:
  temporary_folder folder_;
  pid_t id_ = -1;
  int input_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end and gives its standard output. Throws, with its error output, if it fails.
std::string run(const std::vector<std::string>& command, std::string_view input = {});

}  // namespace ulvo::testing
