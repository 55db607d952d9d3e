#include "foundation/system/tcp_utilities.h"

#include "foundation/log/log.h"
#include "foundation/text/strings.h"

namespace ulvo::Utils::Net {

std::vector<std::string> get_availiable_algos() {
  constexpr std::string_view log_name = "Utils::Net::get_availiable_algos ";
  const std::optional<std::string> line = platform::available_congestion_algorithms();
  ULVO_LOG_DEBUG(log_module::general) << log_name << (line ? "true" : "false");
  if (!line || line->empty()) return {};
  ULVO_LOG_DEBUG(log_module::general) << log_name << "READ " << *line;

  std::vector<std::string> algorithms;
  std::size_t start = 0;
  for (const std::string_view name : split(*line, ' ')) {
    ULVO_LOG_DEBUG(log_module::general) << log_name << "find " << line->find(' ', start) << " start " << start;
    algorithms.emplace_back(name);
    start += name.size() + 1;
  }
  return algorithms;
}

std::string get_default_algo() {
  ULVO_LOG_DEBUG(log_module::general) << "Utils::Net::get_default_algo() ";
  return platform::default_congestion_algorithm().value_or("");
}

bool set_algo(platform::socket_handle socket, std::string_view algorithm) {
  if (!platform::set_congestion_algorithm(socket, algorithm)) return false;
  ULVO_LOG_DEBUG(log_module::general) << "Utils::Net::set_algo() SUCCESS " << algorithm;
  return true;
}

std::optional<std::string> get_algo(platform::socket_handle socket) {
  ULVO_LOG_DEBUG(log_module::general) << "Utils::Net::get_algo() " << socket;
  std::optional<std::string> algorithm = platform::congestion_algorithm(socket);
  if (algorithm) ULVO_LOG_DEBUG(log_module::general) << "Utils::Net::get_algo() SUCCESS " << *algorithm;
  return algorithm;
}

std::optional<platform::tcp_stats> get_tcp_stats(platform::socket_handle socket) {
  const std::optional<platform::tcp_stats> stats = platform::read_tcp_stats(socket);
  if (!stats) {
    ULVO_LOG_ERROR(log_module::general) << "Utils::Net::get_tcp_stats FAILED " << socket;
    return std::nullopt;
  }
  ULVO_LOG_DEBUG(log_module::general) << "Utils::Net::get_tcp_stats SUCC rtt=" << stats->rtt_us
                                      << " jitter=" << stats->rtt_variation_us << " retransmitions "
                                      << stats->total_retransmissions;
  return stats;
}

std::optional<platform::congestion_info> get_congestion_info(platform::socket_handle socket) {
  return platform::read_congestion_info(socket);
}

}  // namespace ulvo::Utils::Net
