// What a session knows about its stream. Any thread may ask; the client thread changes it.
#pragma once

#include <atomic>
#include <optional>

#include "session/source_stream_info.h"
#include "sources/guarded.h"
#include "sources/media_flags.h"

namespace ulvo {

class stream_facts {
 public:
  // Before the connect.
  void set_file_transfer() { file_transfer_ = true; }

  // Keeps and returns the record for the client.
  source_stream_info describe(const data_source& source, const source_description& description,
                              std::uint8_t video_profile);
  // False when there is no record to update.
  bool update(const source_description& description);
  void clear() { info_.store(std::nullopt); }

  std::optional<source_stream_info> info() const { return info_.load(); }
  bool is_file_transfer() const { return file_transfer_; }
  // Whether the sender serves the content by position, in packets of the two-byte form.
  bool is_progressive() const { return progressive_; }
  bool is_on_demand() const { return file_transfer_ || progressive_; }
  // A file's packets carry the two-byte form even when its description names neither its duration nor its length
  // and the source counts them as a live stream's; its source reads them so too, as large packets.
  flag_form packet_form() const { return flag_form_for(file_transfer_ || progressive_); }

 private:
  guarded<std::optional<source_stream_info>> info_;
  std::atomic<bool> file_transfer_ = false;
  std::atomic<bool> progressive_ = false;
};

}  // namespace ulvo
