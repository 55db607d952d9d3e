/*
 * Appends bytes to the open file and moves on to a fresh one by size; an open file_ is the sign
 * that recording goes on. A failed open or close leaves it shut, and later writes return at once.
 */
#include "session/forwarding/stream_recorder.h"

#include <ctime>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <utility>

#include "foundation/log/log.h"
#include "platform/clock.h"

namespace ulvo {
namespace {

std::string unused_path(const std::string& prefix) {
  const std::tm now = platform::local_time(std::time(nullptr));
  std::ostringstream stem;
  stem << prefix << std::put_time(&now, "-%d.%m.%y-%H.%M");

  std::string path = stem.str() + ".ts";
  std::error_code error;
  // The name goes only to the minute, so a second file within it becomes
  // "rec-18.12.26-14.05-1.ts". An error from exists counts as a free name and ends the search.
  for (int number = 1; std::filesystem::exists(path, error); ++number) {
    path = stem.str() + "-" + std::to_string(number) + ".ts";
  }
  return path;
}

}  // namespace

stream_recorder::stream_recorder(std::string prefix, std::uint64_t rotation_bytes)
    : prefix_(std::move(prefix)), rotation_bytes_(rotation_bytes) {
  open_next();
}

stream_recorder::~stream_recorder() {
  if (file_.is_open()) close();
}

void stream_recorder::write(byte_view bytes) {
  if (!file_.is_open()) return;
  file_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  recorded_bytes_ += bytes.size();
  // Checked after the write, so no payload is split and a file may exceed the limit by part of its
  // last one.
  if (file_ && recorded_bytes_ <= rotation_bytes_) return;
  if (close()) open_next();
}

void stream_recorder::open_next() {
  path_ = unused_path(prefix_);
  recorded_bytes_ = 0;
  file_.open(path_, std::ios::binary);
  if (!file_) ULVO_LOG_ERROR(log_module::general) << "stream_recorder - cannot open " << path_ << "; recording ends";
}

// False when any write to the file failed, the last buffered one included.
bool stream_recorder::close() {
  file_.close();
  if (!file_) ULVO_LOG_ERROR(log_module::general) << "stream_recorder - cannot write " << path_ << "; recording ends";
  return file_.good();
}

}  // namespace ulvo
