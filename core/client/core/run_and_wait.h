// Has a worker run a job, and waits for the result.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "foundation/thread/worker_thread.h"

namespace ulvo {

// The job owns the promise, so the wait also ends, with false, if the job throws or a restart of the worker drops
// it. Not for the worker's own thread.
inline bool run_and_wait(worker_thread& worker, std::function<bool()> job) {
  auto promise = std::make_shared<std::promise<bool>>();
  std::future<bool> result = promise->get_future();
  worker.add_job([promise = std::move(promise), job = std::move(job)] { promise->set_value(job()); });
  try {
    return result.get();
  } catch (const std::future_error&) {
    return false;
  }
}

}  // namespace ulvo
