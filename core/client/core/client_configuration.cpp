/*
 * Checks what the application configures and writes it into the shared client settings. Each
 * setter validates first and edits last, so a refused call leaves the settings as they were.
 * Changes go through settings_.edit(), which groups related fields into one edit. The cache,
 * decryption, custom input and error correction setters also raise `revision_` after their edit;
 * the others leave it alone.
 */
#include "client/core/client_configuration.h"

#include <optional>
#include <string_view>

#include "foundation/log/log.h"
#include "foundation/text/strings.h"
#include "session/storage/speed_control.h"

namespace ulvo {
namespace {

// A server may take a stream name for a path below a folder of its own, so a name that could climb out of it is
// refused: one that holds "../" or "..\", ends in a ".." step, or begins at a root or a share. Nothing here makes a
// path of a name, so a colon is the name's own: "cam:1" and "a:b" are names, not drives.
bool may_climb_out_of_a_folder(std::string_view name) {
  constexpr std::string_view slashes = "/\\";
  if (contains(name, "../") || contains(name, "..\\")) return true;
  if (!name.empty() && contains(slashes, name.front())) return true;
  const std::size_t last_slash = name.find_last_of(slashes);
  // Looks at the last step alone: "a/.." and ".." are refused here, while "a.." and "a/..b" pass.
  // An empty name passes as well.
  return name.substr(last_slash == std::string_view::npos ? 0 : last_slash + 1) == "..";
}

}  // namespace

bool client_configuration::configure_id(const node_guid& id, const session_guid& session) {
  const std::optional<client_identity> identity = make_client_identity(id, session);
  // An identity that cannot be made leaves both the log tag and the settings unchanged.
  if (!identity) return false;
  log_tag_.set_id(identity->unique_id);
  settings_.edit([&](client_settings& settings) { settings.identity = *identity; });
  return true;
}

bool client_configuration::configure_progressive(std::int32_t size_bytes, const std::string& file_name,
                                                 std::uint8_t* memory) {
  if (size_bytes < 0) return false;
  std::optional<progressive_cache> cache;
  // A size of 0 leaves `cache` empty, which turns the progressive cache off.
  if (size_bytes > 0) cache = progressive_cache{.size_bytes = size_bytes, .memory = memory};
  // Memory from the caller takes precedence, and the file name is then ignored. With neither, the
  // cache has just its size.
  if (cache && memory == nullptr && !file_name.empty()) {
    // Opened before the old settings are replaced: if they still hold this file, it is shared and
    // not emptied under its reader.
    cache->file = cache_files_.open(file_name);
    if (!cache->file) {
      ULVO_LOG_ERROR(log_module::general)
          << "Corva_client_impl::configure_progressive - failed opening cache file;" << log_tag_;
      return false;
    }
  }
  // The swap moves the old cache into the local variable, so its file reference is dropped when
  // the function returns, not in the middle of the edit.
  settings_.edit([&](client_settings& settings) { settings.cache.swap(cache); });
  ++revision_;
  return true;
}

bool client_configuration::set_speed_limits(const speed_limits& limits) {
  // Both sets of levels must be valid, or neither is stored.
  if (!are_valid_levels(limits.filling) || !are_valid_levels(limits.drying)) return false;
  settings_.edit([&](client_settings& settings) { settings.download_speed_limits = limits; });
  return true;
}

void client_configuration::configure_decryption(const decryption_settings& decryption) {
  settings_.edit([&](client_settings& settings) { settings.decryption = decryption; });
  ++revision_;
}

void client_configuration::configure_custom_io(const std::shared_ptr<const custom_io_params>& io) {
  settings_.edit([&](client_settings& settings) { settings.custom_io = io; });
  ++revision_;
}

void client_configuration::configure_local_nic(const std::string& address, std::uint16_t port) {
  settings_.edit([&](client_settings& settings) {
    settings.local_nic = address;
    settings.local_port = port;
  });
}

void client_configuration::set_session_option(std::int32_t frames_capacity) {
  settings_.edit([&](client_settings& settings) { settings.frames_capacity = frames_capacity; });
}

void client_configuration::set_session_flag() {
  settings_.edit([](client_settings& settings) { settings.reader_flag = true; });
}

bool client_configuration::configure_channel(const std::vector<channel_entry>& channels, bool automatic_migration) {
  // Every name is checked before anything is stored, so one bad name in the list keeps the whole
  // list out and the earlier channels stay configured.
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const auto& [name, bitrate] = channels[i];
    if (may_climb_out_of_a_folder(name)) {
      ULVO_LOG_ERROR(log_module::general)
          << "Corva_client_impl::configure_streams - aborting connection, found insecure path in stream [" << i
          << "]: " << name << "@" << bitrate << log_tag_;
      return false;
    }
    ULVO_LOG_INFO(log_module::general) << "Corva_client_impl::configure_channel " << i << ": " << name << "@" << bitrate
                                       << log_tag_;
  }
  settings_.edit([&](client_settings& settings) {
    settings.channels = channels;
    settings.automatic_migration = automatic_migration;
  });
  return true;
}

bool client_configuration::configure_error_correction(const error_correction_settings& correction) {
  // Both ends of the range are allowed: 0 and max_client_latency_ms pass, -1 does not.
  if (correction.latency_ms < 0 || correction.latency_ms > max_client_latency_ms) return false;
  settings_.edit([&](client_settings& settings) {
    settings.error_correction = correction;
    // Records that the application made a choice, which the values alone could not show if they
    // equal the defaults.
    settings.error_correction_set = true;
  });
  ++revision_;
  return true;
}

void client_configuration::configure_ts_output_stream(const ts_output_settings& output) {
  settings_.edit([&](client_settings& settings) { settings.ts_output = output; });
}

}  // namespace ulvo
