// Each sender and receiver runs in a process of its own, so that what the system counts for a process is its alone.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>

namespace ulvo::bench {

// Runs a function in a copy of this process, which must have only one thread at the time. The copy is killed when this
// object or this process goes.
class forked_process {
 public:
  explicit forked_process(const std::function<void()>& work);
  ~forked_process();
  forked_process(const forked_process&) = delete;
  forked_process& operator=(const forked_process&) = delete;

  // Throws if the process ends, or takes too long, before the condition holds.
  void wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) const;

 private:
  bool has_ended() const;

  pid_t id_;
};

// For a forked process whose threads do the work.
[[noreturn]] void sleep_until_killed();

void* map_shared_memory(std::size_t size);
void unmap_shared_memory(void* memory, std::size_t size);

// A record that this process shares with those that it forks later.
template <class Record>
requires std::is_trivially_destructible_v<Record>
class shared {
 public:
  shared() : record_(new (map_shared_memory(sizeof(Record))) Record()) {}
  ~shared() { unmap_shared_memory(record_, sizeof(Record)); }
  shared(const shared&) = delete;
  shared& operator=(const shared&) = delete;

  Record& operator*() const { return *record_; }
  Record* operator->() const { return record_; }

 private:
  Record* record_;
};

}  // namespace ulvo::bench
