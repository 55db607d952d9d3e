/*
 * Receives the client thread's reports, stores the latest state and forwards it to the
 * application's callbacks. Two locks divide the work: one is held while a callback runs, the other
 * guards the description and the outcome of a connect and is released before a callback starts. A
 * connect runs from expect_connect() through the status reports to wait4connect(), which
 * settle_connect() wakes. Descriptions are immutable shared objects, so a record's text pointers
 * last as long as someone holds the object.
 */
#include "client/api/status_mirror.h"

#include <algorithm>
#include <utility>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"

namespace ulvo {
namespace {

// The log gives the length of a wait in these.
constexpr std::chrono::milliseconds wait_step{10};

// The record points into `info` and copies no text, so `info` must outlive the use of the record.
// The lengths leave out the terminating zero: "cam" gives 3.
ulvo_stream_info record_of(const source_stream_info& info) {
  ulvo_stream_info record{};
  record.length = info.length;
  record.duration = info.duration;
  record.seek_by_percent = (info.flags & stream_flag::transport_stream) != 0;
  record.vod = (info.flags & stream_flag::on_demand) != 0;
  record.name = info.id.c_str();
  record.name_length = static_cast<std::int32_t>(info.id.size());
  record.label = info.label.c_str();
  record.label_length = static_cast<std::int32_t>(info.label.size());
  record.address = info.address.c_str();
  record.address_length = static_cast<std::int32_t>(info.address.size());
  record.valid = 1;
  return record;
}

}  // namespace

template <typename Callback, typename... Arguments>
void ulvo_pseudo_client::call(Callback ulvo_callbacks::*callback, Arguments... arguments) {
  // The lock is recursive, so a callback may itself replace or remove the callbacks on this thread
  // without a deadlock.
  const std::lock_guard lock(callback_mutex_);
  if (const Callback function = callbacks_.*callback) function(handle_, arguments..., callbacks_.user);
}

void ulvo_pseudo_client::set_callbacks(ulvo_handle* handle, const ulvo_callbacks* callbacks) {
  const std::lock_guard lock(callback_mutex_);
  handle_ = handle;
  callbacks_ = callbacks != nullptr ? *callbacks : ulvo_callbacks{};
}

void ulvo_pseudo_client::detach() {
  set_callbacks(nullptr, nullptr);
  store_info(nullptr);
}

void ulvo_pseudo_client::expect_connect() {
  const std::lock_guard lock(mutex_);
  // Without this reset, the next wait would return at once with the outcome of the connect before.
  connecting_seen_ = false;
  outcome_.reset();
}

std::optional<connection_status> ulvo_pseudo_client::wait4connect(std::chrono::milliseconds patience) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  // The wait has a fixed end, so spurious wakeups do not lengthen it, and an outcome that came
  // before the call is returned without waiting.
  settled_.wait_until(lock, start + patience, [this] { return outcome_.has_value(); });
  // The division drops the remainder: a wait of 257 ms is logged as i=25.
  ULVO_LOG_INFO(log_module::general) << "ulvo_pseudo_client::wait4connect i="
                                     << (std::chrono::steady_clock::now() - start) / wait_step
                                     << " status=" << static_cast<int>(status());
  return outcome_;
}

bool ulvo_pseudo_client::is_busy() const {
  // Read once, so that both comparisons judge the same status while the client thread may be
  // changing it.
  const connection_status now = status_;
  return now != connection_status::disconnected && now != connection_status::disconnecting;
}

std::int64_t ulvo_pseudo_client::reconnections() const { return std::max<std::int64_t>(connections_ - 1, 0); }

ulvo_stream_info ulvo_pseudo_client::get_stream_info() {
  const std::lock_guard lock(mutex_);
  // This second reference keeps the texts alive for the caller when a new description replaces
  // `info_`.
  queried_info_ = info_;
  return queried_info_ ? record_of(*queried_info_) : ulvo_stream_info{};
}

void ulvo_pseudo_client::report_stream_info() {
  std::unique_lock lock(mutex_);
  const shared_info info = info_;
  lock.unlock();
  if (!info) return;
  const ulvo_stream_info record = record_of(*info);
  call(&ulvo_callbacks::stream_info_changed, &record);
}

void ulvo_pseudo_client::on_connection_status(connection_status status) {
  const auto number = static_cast<std::int32_t>(status);
  ULVO_LOG_INFO(log_module::general) << "ulvo_pseudo_client::on_connection_status status=" << number;
  if (status < connection_status::disconnected || status > connection_status::reconnecting) return;

  if (status != status_) {
    // The count and the time are set before the status, so a thread that sees the new status finds
    // them up to date.
    if (status == connection_status::connected) ++connections_;
    status_time_ = unix_time_now();
    status_ = status;
    call(&ulvo_callbacks::status_changed, number);
  }
  // Comes after the callback, so the waiting thread goes on once the application knows. A repeated
  // status gets here too, without a callback.
  settle_connect(status);
}

void ulvo_pseudo_client::on_stream_info(const source_stream_info& info, bool on_demand) {
  on_demand_ = on_demand;
  store_info(std::make_shared<const source_stream_info>(info));
  report_stream_info();
}

void ulvo_pseudo_client::on_stream_info_cleared() {
  store_info(nullptr);
  const ulvo_stream_info empty{};
  call(&ulvo_callbacks::stream_info_changed, &empty);
}

void ulvo_pseudo_client::on_bitrate_changed(std::int32_t stream_index, std::uint32_t bitrate, const std::string& name) {
  call(&ulvo_callbacks::bitrate_changed, stream_index, static_cast<std::int32_t>(bitrate), name.c_str());
}

void ulvo_pseudo_client::store_info(shared_info info) {
  const std::lock_guard lock(mutex_);
  info_ = std::move(info);
}

// What comes before "connecting" belongs to the connection before.
void ulvo_pseudo_client::settle_connect(connection_status status) {
  const std::lock_guard lock(mutex_);
  if (status == connection_status::connecting) {
    // For disconnected, connecting, connected, the first is ignored and the last becomes the
    // outcome. A disconnect after that does not replace it.
    connecting_seen_ = true;
  } else if (connecting_seen_ && !outcome_ && status != connection_status::reconnecting) {
    outcome_ = status;
    settled_.notify_all();
  }
}

}  // namespace ulvo
