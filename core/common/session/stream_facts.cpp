/*
 * Builds the record of a session's stream from a source and its description, keeps it for other
 * threads to read, and fills in from the older record what a newer description leaves out.
 */
#include "session/stream_facts.h"

#include "foundation/log/log.h"
#include "sources/pull/pull_source_2.h"

namespace ulvo {

source_stream_info stream_facts::describe(const data_source& source, const source_description& description,
                                          std::uint8_t video_profile) {
  ULVO_LOG_INFO(log_module::general) << "client_session::on_data_source_new_info id=" << source.get_id();
  source_stream_info described = make_stream_info(source, description);
  described.profile = video_profile;
  const auto* pulled = dynamic_cast<const pull_source_2*>(&source);
  described.change_supported = pulled != nullptr && pulled->change_supported();
  // A build of 0 is taken as a description without sender details, so the stored ones are carried
  // over. This must precede the store below, which replaces that record.
  if (const auto earlier = info(); earlier && described.sender.build == 0) described.sender = earlier->sender;

  progressive_ = source.is_progressive();
  ULVO_LOG_INFO(log_module::general) << "client_session::on_data_source_new_info streamType=" << int{described.flags}
                                     << " m_progressive=" << progressive_ << " m_file_transfer=" << file_transfer_;
  info_.store(described);
  return described;
}

bool stream_facts::update(const source_description& description) {
  // Edits a copy, so readers get the old record until the store. Load and store are separate
  // steps, which is enough while one thread makes the changes.
  auto updated = info();
  if (!updated) return false;
  update_extent(*updated, description);
  info_.store(updated);
  return true;
}

}  // namespace ulvo
