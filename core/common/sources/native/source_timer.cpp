/*
 * Runs a delayed job under the owner's lock, telling an outdated completion from the current one
 * by its round number.
 */
#include "sources/native/source_timer.h"

#include "sources/data_source.h"

namespace ulvo {

void source_timer::arm(std::chrono::milliseconds delay, std::function<void()> job) {
  timer_.expires_after(delay);
  timer_.async_wait([this, owner = owner_.weak_from_this(), round = ++round_,
                     job = std::move(job)](const boost::system::error_code& cancelled) {
    const auto alive = cancelled ? nullptr : owner.lock();
    if (!alive) return;
    const std::lock_guard lock(alive->source_lock());
    if (round == round_) job();
  });
}

void source_timer::cancel() {
  // A completion already queued reports no error, so only the changed round stops its job.
  ++round_;
  timer_.cancel();
}

}  // namespace ulvo
