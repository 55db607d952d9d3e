// The status mirror of a group's member. It also takes every packet that the member has ready and passes it to the
// member's candidate, so the member's own handle has nothing to read.
#pragma once

#include <memory>
#include <utility>

#include "client/api/status_mirror.h"
#include "failover/candidate/compound_stream_candidate.h"
#include "sources/guarded.h"

namespace ulvo {

class failover_client_handler final : public ulvo_pseudo_client {
 public:
  // Null until the member's channel is configured; packets are dropped until then. Any thread may call these two.
  std::shared_ptr<compound_stream_candidate> candidate() const { return candidate_.load(); }
  void set_candidate(std::shared_ptr<compound_stream_candidate> candidate) { candidate_.store(std::move(candidate)); }

  void on_connection_status(connection_status status) override;
  bool on_raw_data(const buffer_ptr& packet, bool frame_flag, bool end_of_file, std::int32_t stream_index) override;

 private:
  guarded<std::shared_ptr<compound_stream_candidate>> candidate_;
};

}  // namespace ulvo
