// As much of a player as an access module needs. It uses nothing of the module's own headers: interface 3.0 is laid
// out by VLC's, and interface 4.0 by a table of offsets. One exists at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "player/host/stand_in_core.h"

namespace ulvo::testing {

enum class player_interface { v3, v4 };

using module_entry = int (*)(int (*setter)(void* opaque, void* target, int property, ...), void* opaque);
using option_values = std::map<std::string, std::variant<std::int64_t, std::string>>;

namespace priority {
inline constexpr int info = 0, error = 1, warning = 2, debug = 3;
}

namespace query {
inline constexpr int can_seek = 0, can_fast_seek = 1, can_pause = 2, can_control_pace = 3, size = 6,
                     caching_delay = 0x101, title_info = 0x102, set_pause = 0x200, set_seekpoint = 0x202;
}

struct player_message {
  bool to_parent;
  int priority;
  std::string text;
};

class test_player final : player_core {
 public:
  class stream;

  // Runs the module's descriptor. The setter refuses its call number `refused_call`, counted from 1.
  test_player(module_entry entry, player_interface version, std::size_t refused_call = 0);
  ~test_player();

  int descriptor_result() const { return descriptor_result_; }
  const std::vector<std::string>& descriptor_calls() const { return descriptor_calls_; }

  // Takes the address as a user types it. Null if the module refuses; otherwise the stream closes when it goes.
  std::unique_ptr<stream> open(const std::string& address, option_values options = {});

  // As when the user presses stop.
  void kill() { killed_ = true; }

  std::vector<player_message> messages() const;
  std::string log_text(int at_priority) const;

 private:
  static int set_property(void* opaque, void* target, int property, ...);

  void log(void* object, int priority, const char* text) override;
  void create_variable(void* object, const char* name, int type) override;
  bool read_variable(void* object, const char* name, int type, void* value) override;
  void destroy_variable(void* object, const char* name) override;
  bool killed() override { return killed_; }

  const player_interface version_;
  const std::size_t refused_call_;
  std::vector<std::string> descriptor_calls_;
  int descriptor_result_ = 0;
  std::string described_option_;
  option_values defaults_;
  int (*open_)(void*) = nullptr;
  void (*close_)(void*) = nullptr;
  std::atomic<bool> killed_ = false;

  mutable std::mutex mutex_;
  std::map<void*, stream*> streams_;  // By the object that the module is given.
  std::vector<player_message> messages_;
};

class test_player::stream {
 public:
  stream(test_player& player, const std::string& address, option_values options);
  ~stream();

  // One call of the module; empty at the end of the stream.
  std::vector<std::uint8_t> read(std::size_t offered);

  // Calls the module until it has given exactly `count` bytes, or ends.
  std::vector<std::uint8_t> read_all(std::size_t count);

  bool has_seek() const;
  int seek(std::uint64_t position);
  int control(int query, ...);

  template <class Answer>
  std::optional<Answer> ask(int query) {
    Answer answer{};
    return control(query, &answer) == 0 ? std::optional(answer) : std::nullopt;
  }

 private:
  friend test_player;

  template <class Field>
  Field field(std::size_t offset) const;
  void* object() { return object_.data(); }

  test_player& player_;
  std::string access_name_;
  std::string location_;
  option_values options_;
  std::multiset<std::string> variables_;
  std::vector<void*> object_;
  bool is_open_ = false;
};

}  // namespace ulvo::testing
