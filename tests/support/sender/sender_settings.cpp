/*
 * Shorthands that build common payload filters, paths and pull answers; fields they don't set keep
 * their defaults.
 */
#include "support/sender/sender_settings.h"

#include <utility>

namespace ulvo::testing {

payload_filter drop_once(std::set<std::uint64_t> indices) {
  // The filter owns its set. With index 5 in it, attempt 0 of payload 5 is lost and attempt 1 gets
  // through.
  return [lost = std::move(indices)](std::uint64_t index, std::uint32_t attempt) {
    return attempt == 0 && lost.contains(index);
  };
}

payload_filter drop_always(std::set<std::uint64_t> indices) {
  // Ignores the attempt, so resends are lost as well.
  return [lost = std::move(indices)](std::uint64_t index, std::uint32_t) { return lost.contains(index); };
}

sender_path both_ways(const link_conditions& conditions) {
  return {.to_receiver = conditions, .from_receiver = mirrored(conditions)};
}

pull_answer refuse_pull(std::uint32_t status, std::uint32_t error_code) {
  return {.status = status, .error_code = error_code};
}

pull_answer redirect_pull(std::string host, std::uint16_t port) {
  return {.status = sender_status::redirect, .redirect = {std::move(host), port}};
}

pull_answer ignore_pull() { return {.silent = true}; }

}  // namespace ulvo::testing
