// The one thread that runs everything of a connection. Each pass runs the timed jobs that are due, the
// loop jobs (the sockets' receive functions), the posted jobs and, when it is their turn, the ready
// handlers of an I/O context; between passes it sleeps briefly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/thread/io_poller.h"
#include "foundation/thread/job_lists.h"
#include "foundation/thread/pass_pacer.h"
#include "platform/asio_fwd.h"

namespace ulvo {

struct worker_settings {
  // resume() starts no thread: the owner calls run_one() itself, and exit jobs never run.
  bool no_thread = false;
  // How often the I/O context is polled outside busy-poll mode.
  int poll_interval_ms = 100;
  bool busy_poll = false;
  // The worker makes its own when given none.
  std::shared_ptr<asio::io_context> io_context{};
  std::string name{};
};

// Must be held by a shared_ptr. A running thread keeps its worker alive, so the owner has to stop() it.
// Every call may come from any thread, the worker's own included, unless it says otherwise.
class worker_thread : public std::enable_shared_from_this<worker_thread> {
 public:
  // Starts no thread: the worker is done until resume().
  explicit worker_thread(worker_settings settings);
  ~worker_thread();

  // Starts a thread unless one is running. Never waits: it is the new thread that waits for a
  // predecessor that is still ending, so two threads are never in jobs at once.
  void resume();

  // Ends the thread, which runs the exit jobs last. From outside this waits for that; from a job it
  // returns at once, and the thread ends after the job.
  void pause();

  // pause(), then drops all jobs but the exit jobs and runs leftover I/O handlers on the calling thread.
  void stop();

  // stop(), then resume(). From a job, the same thread runs the exit jobs and carries on, unless a
  // pause() or stop() from outside overrules that.
  void restart();

  // Runs once, in the next pass, in the order of posting.
  void add_job(plain_job job) { jobs_.add_posted(std::move(job)); }
  // Runs in every pass until the next stop(), or until it returns loop_job_finished.
  void add_loop_job(counted_job job) { jobs_.add_loop(std::move(job)); }
  // Runs each time the thread ends or restarts.
  void add_exit_job(plain_job job) { jobs_.add_exit(std::move(job)); }
  void add_delayed_job(int delay_ms, counted_job job) { jobs_.add_delayed(delay_ms, std::move(job)); }
  // The interval counts from the pass that last ran the job.
  void add_periodic_job(int interval_ms, counted_job job) { jobs_.add_periodic(interval_ms, std::move(job)); }

  // In busy-poll mode every pass polls the I/O context, and a pass that did work is followed by no sleep.
  void set_busy_poll(bool on) { busy_poll_ = on; }
  // Makes the next pass poll the I/O context.
  void request_poll() { io_.request_poll(); }

  // True from the moment the thread is told to end until it is resumed or has restarted.
  bool is_done() const;
  bool is_current_thread() const;
  // The system's id of the latest thread; 0 before the first.
  int thread_id_number() const { return thread_id_; }
  const std::string& name() const { return name_; }

  asio::io_context& io_context() const { return *io_.context(); }
  // For those whose sockets or timers may outlive the worker.
  const std::shared_ptr<asio::io_context>& shared_io_context() const { return io_.context(); }

  // One pass, for the owner of a worker without a thread. Returns the units of work done.
  std::uint64_t run_one();

  // Best effort, for the calling thread.
  static void raise_priority();

 private:
  struct shift;

  void halt();
  void end_shift_and_wait();
  void thread(shift& own);
  void run_passes(const shift& own);
  std::uint64_t run_pass(const shift& own);
  void rest(bool was_busy);
  bool carries_on(shift& own);

  const bool no_thread_;
  const std::string name_;
  std::atomic<bool> busy_poll_;
  std::atomic<int> thread_id_{0};
  // Before the jobs, which may own sockets and timers of its context.
  io_poller io_;
  job_lists jobs_;
  pass_pacer pacer_;

  // Guards the current shift, its restart flags and the poller's hold. Never held while waiting.
  mutable std::mutex mutex_;
  std::shared_ptr<shift> shift_;
};

}  // namespace ulvo
