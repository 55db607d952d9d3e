#include "foundation/thread/job_lists.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/thread/guarded_call.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

int result_of(const counted_job& job) {
  int result = 0;
  guarded_call([&] { result = job(); });
  return result;
}

std::uint64_t as_work(int result) { return static_cast<std::uint64_t>(std::max(result, 0)); }

void run_exit_job(const plain_job& job, int number) {
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - doing exit job " << number;
  try {
    job();
  } catch (const std::exception& failure) {
    ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - exit job " << number
                                        << " throw exception - ex=" << failure.what();
  } catch (...) {
    ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - exit job " << number << " throw exception";
  }
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - exit job " << number << " done.";
}

}  // namespace

void job_lists::add_periodic(int interval_ms, counted_job job) {
  const std::lock_guard lock(mutex_);
  pending_.periodic.emplace(now_ms() + interval_ms, timed_job{.run = std::move(job), .repeat_after_ms = interval_ms});
}

void job_lists::add_delayed(int delay_ms, counted_job job) {
  const std::lock_guard lock(mutex_);
  pending_.delayed.emplace(now_ms() + delay_ms, timed_job{.run = std::move(job), .repeat_after_ms = std::nullopt});
}

void job_lists::add_loop(counted_job job) {
  const std::lock_guard lock(mutex_);
  loop_jobs extended = pending_.loop ? *pending_.loop : loop_jobs{};
  extended.push_back(std::make_shared<counted_job>(std::move(job)));
  pending_.loop = std::make_shared<const loop_jobs>(std::move(extended));
}

void job_lists::add_posted(plain_job job) {
  const std::lock_guard lock(mutex_);
  pending_.posted.push_back(std::move(job));
}

void job_lists::add_exit(plain_job job) {
  const std::lock_guard lock(mutex_);
  exit_.push_back(std::make_shared<plain_job>(std::move(job)));
}

job_lists::pending job_lists::withdraw() {
  const std::lock_guard lock(mutex_);
  ++withdrawals_;
  return std::exchange(pending_, {});
}

std::uint64_t job_lists::run_pass(std::int64_t now, const std::atomic<bool>& done) {
  std::uint64_t work = run_due(pending_.periodic, now, done);
  work += run_due(pending_.delayed, now, done);
  work += run_loop(done);
  return work + run_posted(done);
}

void job_lists::run_exit_jobs() {
  std::unique_lock lock(mutex_);
  const auto jobs = exit_;
  lock.unlock();

  int number = 0;
  for (const auto& job : jobs) run_exit_job(*job, ++number);
  ULVO_LOG_DEBUG(log_module::general) << "worker_thread::thread - exit jobs done";
}

// The due jobs are taken out before any runs, so none runs twice in a pass however short its interval.
std::uint64_t job_lists::run_due(schedule& jobs, std::int64_t now, const std::atomic<bool>& done) {
  schedule due;
  schedule repeated;
  std::unique_lock lock(mutex_);
  while (!jobs.empty() && jobs.begin()->first <= now) due.insert(jobs.extract(jobs.begin()));
  if (due.empty()) return 0;
  const std::uint64_t withdrawals_before = withdrawals_;
  lock.unlock();

  std::uint64_t work = 0;
  while (!due.empty() && !done) {
    auto entry = due.extract(due.begin());
    work += as_work(result_of(entry.mapped().run));
    if (const std::optional<int> interval = entry.mapped().repeat_after_ms) {
      entry.key() = now + *interval;
      repeated.insert(std::move(entry));
    }
  }

  lock.lock();
  if (withdrawals_ == withdrawals_before) {
    jobs.merge(due);
    jobs.merge(repeated);
  }
  return work;
}

std::uint64_t job_lists::run_loop(const std::atomic<bool>& done) {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<const loop_jobs> jobs = pending_.loop;
  lock.unlock();
  if (!jobs) return 0;

  std::uint64_t work = 0;
  for (const auto& job : *jobs) {
    if (done) break;
    const int result = result_of(*job);
    if (result == loop_job_finished) remove_loop(job);
    work += as_work(result);
  }
  return work;
}

// The running pass still holds the job, so it is not destroyed under the lock.
void job_lists::remove_loop(const std::shared_ptr<counted_job>& job) {
  const std::lock_guard lock(mutex_);
  if (!pending_.loop) return;
  loop_jobs rest = *pending_.loop;
  std::erase(rest, job);
  pending_.loop = std::make_shared<const loop_jobs>(std::move(rest));
}

std::uint64_t job_lists::run_posted(const std::atomic<bool>& done) {
  std::unique_lock lock(mutex_);
  // Checked under the lock: what is posted after a stop and a resume belongs to the next thread.
  if (done) return 0;
  const std::vector<plain_job> jobs = std::exchange(pending_.posted, {});
  lock.unlock();

  for (const plain_job& job : jobs) {
    if (done) break;
    guarded_call(job);
  }
  return jobs.size();
}

}  // namespace ulvo
