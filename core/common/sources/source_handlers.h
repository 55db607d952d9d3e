// The interfaces through which a source reports to its owner.
//
// A source holds plain pointers to them: the owner unlinks a handler before destroying it. They are called on the
// thread that runs the source, usually with its source_lock held. A handler may call back into the source, and may
// stop and release it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/status/stream_health.h"
#include "sources/delivery.h"
#include "sources/source_description.h"

namespace ulvo {

class data_source;

struct migration_result {
  bool found = false;
  std::uint32_t interval = 0;  // Packets.
  std::uint32_t bitrate = 0;
  std::uint32_t rendition_index = 0;
};

class data_source_data_handler {
 public:
  virtual ~data_source_data_handler() = default;

  // False refuses the packet. A native source then offers it again and releases nothing else meanwhile.
  virtual bool on_data_source_new_data(const delivery& data) = 0;
  // A new stream begins. Without a description, the stream has gone.
  virtual bool on_data_source_new_info(std::shared_ptr<data_source> source,
                                       const std::optional<source_description>& description) = 0;
  // The duration or the length of the same stream has changed.
  virtual bool on_data_source_info_update(std::shared_ptr<data_source> /*source*/,
                                          const std::optional<source_description>& /*description*/) {
    return true;
  }
  virtual bool on_data_source_custom_message(std::shared_ptr<data_source> /*source*/, std::uint32_t /*flags*/,
                                             const std::vector<std::uint8_t>& /*data*/) {
    return true;
  }
  virtual void on_data_source_migrate_done(const migration_result& /*result*/) {}
  // The sender's answer to a seek has named the first packet to come.
  virtual void on_data_source_seek_sequence(std::uint32_t /*sequence*/) {}
  virtual void on_data_source_alert(std::shared_ptr<data_source> /*source*/, stream_health /*alert*/, bool /*raised*/) {
  }
  // Once per source, when its first media packet arrives.
  virtual void on_data_source_first_put() {}
  // The last packet that the sender announced has been released, under this delivery::sequence.
  virtual void on_data_source_last_sequence(std::uint32_t /*sequence*/) {}
};

class network_source_status_handler {
 public:
  virtual ~network_source_status_handler() = default;

  // Once; get_error_code says why. The source has unlinked its data handler, and is left for the owner to stop.
  virtual void on_network_source_fatal_error(std::shared_ptr<data_source> source) = 0;
  // Values that an owner hands on untouched. No source of this library sends any.
  virtual void on_network_source_status_forward2(std::int64_t, std::int64_t, std::int64_t) {}
  virtual void on_network_source_status_forward3(std::int64_t, std::int64_t, std::int64_t) {}
  // Once, from the first status check.
  virtual void on_network_source_bitrate(std::uint32_t /*bitrate*/, bool /*drops*/) {}
  // The server has named another stream to pull.
  virtual void on_network_source_stream_name(const std::string& /*host*/, const std::string& /*stream_name*/,
                                             bool /*report*/) {}
  // A program of a multiplexed stream.
  virtual bool on_network_source_demultiplexed(std::shared_ptr<data_source> /*program*/) { return false; }
};

class pull_source_handler {
 public:
  virtual ~pull_source_handler() = default;

  // The stream that was asked for is a ladder of renditions, each of which has to be pulled by its own name.
  virtual void on_adaptive_info(const std::vector<std::uint32_t>& bitrates) = 0;
};

class source_alert_listener {
 public:
  virtual ~source_alert_listener() = default;

  virtual void on_source_alert_raised(std::shared_ptr<data_source> source, stream_health alert) = 0;
  virtual void on_source_alert_cleared(std::shared_ptr<data_source> source, stream_health alert) = 0;
  virtual void on_source_pid_map_error(std::shared_ptr<data_source> source, const std::string& text) = 0;
};

}  // namespace ulvo
