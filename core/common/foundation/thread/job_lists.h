// The jobs of one worker_thread: timed, loop, posted and exit jobs, and the running of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ulvo {

// Returns the units of work it did: 0 tells the worker that it may sleep longer.
using counted_job = std::function<int()>;
using plain_job = std::function<void()>;

// What a loop job returns to be removed.
inline constexpr int loop_job_finished = std::numeric_limits<int>::min();

// Any thread may add jobs; one thread runs them. No job is run or destroyed under the lock, so both a job
// and its destructor may add others. A job that throws is logged and does not stop the next.
class job_lists {
  struct timed_job {
    counted_job run;
    std::optional<int> repeat_after_ms;
  };
  using schedule = std::multimap<std::int64_t, timed_job>;
  using loop_jobs = std::vector<std::shared_ptr<counted_job>>;

 public:
  // Everything but the exit jobs.
  struct pending {
    schedule periodic;
    schedule delayed;
    // Replaced, never changed, so that a pass can run the list without copying it.
    std::shared_ptr<const loop_jobs> loop;
    std::vector<plain_job> posted;
  };

  void add_periodic(int interval_ms, counted_job job);
  void add_delayed(int delay_ms, counted_job job);
  void add_loop(counted_job job);
  void add_posted(plain_job job);
  void add_exit(plain_job job);

  // Removes all but the exit jobs. The caller destroys them once it holds no lock.
  [[nodiscard]] pending withdraw();

  // Runs periodic, delayed, loop and posted jobs, in that order, until `done` is set. Returns their work.
  std::uint64_t run_pass(std::int64_t now, const std::atomic<bool>& done);
  void run_exit_jobs();

 private:
  std::uint64_t run_due(schedule& jobs, std::int64_t now, const std::atomic<bool>& done);
  std::uint64_t run_loop(const std::atomic<bool>& done);
  void remove_loop(const std::shared_ptr<counted_job>& job);
  std::uint64_t run_posted(const std::atomic<bool>& done);

  std::mutex mutex_;
  pending pending_;
  std::vector<std::shared_ptr<plain_job>> exit_;
  // Tells a pass that the timed jobs it has borrowed are no longer wanted.
  std::uint64_t withdrawals_ = 0;
};

}  // namespace ulvo
