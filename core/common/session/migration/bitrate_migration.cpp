/*
 * Asks the pull source for another rendition and tells the client which one is being put out.
 * on_packet and on_bitrate_report follow the rules, choose follows the caller, and request_migrate
 * does the asking for them all. automatic_ switches the rules on or off. migrating_ holds
 * on_packet back from the request until on_output_stream_changed clears it.
 */
#include "session/migration/bitrate_migration.h"

#include <utility>

#include "foundation/log/log.h"
#include "sources/pull/pull_source_2.h"

namespace ulvo {
namespace {

constexpr std::uint64_t open_bitrate_percent = 105;

}  // namespace

bitrate_migration::bitrate_migration(rendition_table& renditions, const source_slot& sources,
                                     const stream_facts& stream, Corva_client_handler& client, job_poster post,
                                     bool automatic)
    : renditions_(renditions),
      sources_(sources),
      stream_(stream),
      client_(client),
      post_(std::move(post)),
      rules_(renditions),
      automatic_(automatic) {}

void bitrate_migration::on_new_stream(const source_description& description) {
  rules_.on_new_stream(description, stream_.is_file_transfer());
}

bool bitrate_migration::on_packet(const buffer_ptr& packet, const ready_queue& queue) {
  if (!renditions_.has_several()) return false;
  const bool on_demand = stream_.is_on_demand();
  // Runs ahead of the checks below, so that the rules learn of loss in a live stream even while
  // automatic migration is off or one is under way.
  const bool loss = !on_demand && rules_.notes_loss(packet.flag_a());
  if (!automatic_ || migrating_ || queue.end_of_file_seen()) return false;

  if (loss) {
    const auto target = rules_.after_loss(received().bit_rate);
    // True only when loss led to a request that was sent. The rate check further down may send one
    // too, yet the result is still false.
    return target && request_migrate(*target, false, open_bitrate());
  }
  if (on_demand && rules_.is_rate_check_due()) {
    const queue_progress progress = queue.get_progress();
    if (const auto target = rules_.after_rate_check(received(), {progress.first, progress.latest_good})) {
      request_migrate(*target, true, open_bitrate());
    }
  }
  return false;
}

void bitrate_migration::on_bitrate_report(std::uint32_t bitrate, bool drops) {
  ULVO_LOG_INFO(log_module::general) << "client_session::on_network_source_bitrate - bitrate=" << bitrate
                                     << " drops=" << std::boolalpha << drops;
  if (!automatic_ || !drops) return;
  if (const auto target = rules_.after_drops(bitrate)) request_migrate(*target, stream_.is_on_demand(), open_bitrate());
}

void bitrate_migration::on_migrate_done(const migration_result& result) {
  auto index = static_cast<std::int32_t>(result.rendition_index);
  if (result.found) {
    if (!renditions_.make_current(index)) {
      ULVO_LOG_ERROR(log_module::general) << "client_session::on_data_source_migrate_done Illegal index " << index;
    }
    rules_.on_migrated(result, stream_.is_file_transfer());
  } else if (const auto unchanged = renditions_.current()) {
    index = unchanged->index;
  }
  on_output_stream_changed(index);
}

bool bitrate_migration::choose(std::uint64_t bitrate, bool smooth) {
  const auto current = renditions_.current();
  if (!current) return false;
  // Comes before the comparison, so that choosing the bitrate already in use also pins it.
  automatic_ = false;
  if (bitrate == current->bitrate) return true;

  const auto target = renditions_.with_bitrate(bitrate);
  if (!target || !stream_.info()) return false;
  migrating_ = true;
  // The job takes a copy of the rendition, as it runs later on the client thread. True therefore
  // means that the request was posted, not that it succeeded.
  post_([this, target = *target, smooth] { request_migrate(target, smooth, 0); });
  return true;
}

bool bitrate_migration::resume_automatic() {
  const auto current = renditions_.current();
  if (!current) return false;
  // Set before automatic_: in the other order, on_packet on another thread could find automatic
  // migration on with none under way, and send its own request ahead of the job posted here.
  migrating_ = true;
  automatic_ = true;
  if (stream_.is_on_demand()) {
    post_([this, current = *current] { request_migrate(current, true, open_bitrate()); });
  } else {
    // A live stream asks the source for nothing. The job reports the current rendition, which also
    // clears migrating_.
    post_([this, index = current->index] { on_output_stream_changed(index); });
  }
  return true;
}

void bitrate_migration::on_output_stream_changed(std::int32_t index) {
  migrating_ = false;
  const listed_rendition output = renditions_.with_index(index).value_or(listed_rendition{});
  client_.on_bitrate_changed(index, static_cast<std::uint32_t>(output.bitrate), output.name);
}

std::uint32_t bitrate_migration::open_bitrate() const {
  // Five percent above the highest rendition: 4,000,000 gives 4,200,000. A result too large for 32
  // bits is capped, and the table must not be empty.
  return saturated<std::uint32_t>(renditions_.highest()->bitrate * open_bitrate_percent / 100);
}

bool bitrate_migration::request_migrate(const listed_rendition& target, bool smooth, std::uint32_t bitrate) {
  const auto source = sources_.pull();
  const bool sent = source && source->migrate({.name = target.name,
                                               .smooth = smooth,
                                               .bitrate = bitrate,
                                               .rendition_index = static_cast<std::uint8_t>(target.index)});
  // Without a pull source, or when it refuses, this falls back to false, so that a later packet
  // may try again.
  migrating_ = sent;
  return sent;
}

receive_statistics bitrate_migration::received() const {
  const auto source = sources_.pull();
  return source ? source->get_statistics()->receive : receive_statistics{};
}

}  // namespace ulvo
