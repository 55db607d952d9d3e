// Moves the session's one source to another rendition, at the client's wish or when migration_rules say so. The
// server does the joining. (An adaptive stream, whose renditions the server names, is adaptive_switch's business.)
#pragma once

#include <atomic>
#include <cstdint>

#include "session/job_poster.h"
#include "session/migration/migration_rules.h"
#include "session/migration/rendition_table.h"
#include "session/queue/ready_queue.h"
#include "session/session_handlers.h"
#include "session/source_slot.h"
#include "session/stream_facts.h"

namespace ulvo {

class bitrate_migration {
 public:
  // It keeps all four references.
  bitrate_migration(rendition_table& renditions, const source_slot& sources, const stream_facts& stream,
                    Corva_client_handler& client, job_poster post, bool automatic);

  // For the client thread.
  void on_new_stream(const source_description& description);
  void on_source_restarted() { rules_.disarm_loss_detection(); }
  // True when the packet has set off the migration of a live stream, and is to be dropped with its rendition.
  bool on_packet(const buffer_ptr& packet, const ready_queue& queue);
  void on_bitrate_report(std::uint32_t bitrate, bool drops);
  void on_migrate_done(const migration_result& result);
  void on_output_stream_changed(std::int32_t index);

  // For any thread.
  // Ends automatic migration. False when no rendition has the bitrate, or the stream has not been described yet.
  bool choose(std::uint64_t bitrate, bool smooth);
  bool resume_automatic();

 private:
  // Leaves the server room to send even the highest rendition a little faster than it plays.
  std::uint32_t open_bitrate() const;
  bool request_migrate(const listed_rendition& target, bool smooth, std::uint32_t bitrate);
  receive_statistics received() const;

  rendition_table& renditions_;
  const source_slot& sources_;
  const stream_facts& stream_;
  Corva_client_handler& client_;
  const job_poster post_;

  migration_rules rules_;
  std::atomic<bool> automatic_;
  std::atomic<bool> migrating_ = false;
};

}  // namespace ulvo
