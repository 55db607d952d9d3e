// Builds and starts the pull sources of one session, each on a network of its own. For the client thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/adaptive/adaptive_logic.h"
#include "session/migration/rendition_table.h"
#include "session/session_settings.h"
#include "sources/pull/pull_settings.h"
#include "sources/source_handlers.h"

namespace ulvo {

class pull_source_2;

struct pull_handlers {
  network_source_status_handler* status = nullptr;
  data_source_data_handler* data = nullptr;
  pull_source_handler* adaptive = nullptr;
};

// A failure to start is told only here, not to the status handler.
struct started_pull {
  std::shared_ptr<pull_source_2> source;  // Null after a failure.
  int socket = 0;                         // 0 with custom I/O.
  data_error error = data_error::none;
};

class pull_factory {
 public:
  // It keeps all three references.
  pull_factory(worker_thread& worker, const client_session_settings& settings, const client_session_params& params)
      : worker_(worker), settings_(settings), params_(params) {}

  // With a cache size the server is told that on-demand content can be stored.
  started_pull start_stream(const listed_rendition& stream, std::optional<std::int32_t> cache_size,
                            const pull_handlers& handlers) const;
  started_pull start_download(const listed_rendition& file, std::optional<std::int32_t> cache_size,
                              const pull_handlers& handlers) const;
  // A rendition of the adaptive stream that `running` receives. With a mode, the server is to join the two.
  started_pull create_adaptive_source(const rendition_pull& wanted, const pull_source_2& running,
                                      std::optional<switch_mode> join, const pull_handlers& handlers) const;

 private:
  pull_source_settings source_settings(const std::string& name, const pull_handlers& handlers) const;
  pull_request_params request_params(std::optional<std::int32_t> cache_size) const;
  std::shared_ptr<pull_source_2> make_source(const pull_source_settings& settings, const pull_request_params& request,
                                             const pull_handlers& handlers) const;
  std::shared_ptr<UDPNetwork> make_network(bool allow_custom_io) const;
  started_pull start(const std::shared_ptr<pull_source_2>& source, pull_start how) const;

  worker_thread& worker_;
  const client_session_settings& settings_;
  const client_session_params& params_;
};

}  // namespace ulvo
