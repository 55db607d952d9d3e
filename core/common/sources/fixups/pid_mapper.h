// The interface of a PID mapper that an embedding program may attach to a source, and the texts of its errors.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// A mapper reports a failure with any other value.
enum class pid_map_result : std::int32_t { unchanged = 1, no_mapper = 2, remapped = 3 };

enum class pid_map_error : std::int32_t {
  none = 0,
  empty_pat,
  empty_pmt,
  pcr_pid_removed,
  target_exists,
  target_repeated,
  target_reserved,
  foreign_program,
  mixed_program_rules,
  unknown_program_in_mpts,
  no_program,
  invalid_target,
  no_video_pid,
  video_pid_removed,
  pat_not_generated,
  pmt_not_generated,
  duplicate_program,
  waiting_for_pmt,
  pmt_pid_removed,
  no_pcr_pid,
  pcr_not_on_video,
};

struct pid_mapper_info {
  std::map<std::uint16_t, std::uint16_t> target_by_source_pid;
};

class base_pid_mapper_handler {
 public:
  // A PID with its top bit set is unknown.
  virtual void on_pid_map_error(pid_map_error /*code*/, std::uint16_t /*source_pid*/, std::uint16_t /*target_pid*/) {}

 protected:
  ~base_pid_mapper_handler() = default;
};

class pid_mapper {
 public:
  virtual ~pid_mapper() = default;

  // Rewrites the packets in place, or replaces the buffer.
  virtual pid_map_result map(buffer_ptr& packets) = 0;
  virtual bool get_info(pid_mapper_info& info) = 0;
  virtual void set_handler(base_pid_mapper_handler* handler) = 0;
};

// "0x0100 (256)", or "Unknown".
std::string pid_text(std::uint16_t pid);
std::string format_pid_map_error(pid_map_error code, std::uint16_t source_pid, std::uint16_t target_pid);

}  // namespace ulvo
