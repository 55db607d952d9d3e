/*
 * Checks an id and derives the names of one identity from it. The counter is shared by the whole
 * process and moves only once an id has passed, so a refused id uses up no number, while a second
 * call for the same client does.
 */
#include "client/core/client_identity.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "foundation/log/log.h"
#include "foundation/system/random.h"

namespace ulvo {
namespace {

constexpr std::size_t max_id_size = 100;
constexpr std::size_t suffix_size = 20;
constexpr std::string_view suffix_alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";

constinit std::atomic<std::uint64_t> identities_made{0};

bool is_acceptable(const std::string& id) {
  // A byte above 127 fails whether char is signed or not. This test comes first, so the log line
  // below prints an id only if it is printable.
  if (const auto illegal = std::ranges::find_if(id, [](char c) { return c < ' ' || c > '~'; }); illegal != id.end()) {
    ULVO_LOG_ERROR(log_module::general) << "Corva_client_impl::configure_id - illegal character #"
                                        << int{static_cast<std::int8_t>(*illegal)};
    return false;
  }
  if (id.size() > max_id_size) {
    ULVO_LOG_ERROR(log_module::general) << "Corva_client_impl::configure_id - length(id) > 100; id=" << id;
    return false;
  }
  return true;
}

std::string random_suffix(std::uint64_t serial) {
  std::string suffix(suffix_size, '\0');
  for (char& letter : suffix) {
    // The serial shifts each draw: 60 with serial 3 gives 63 % 62 = 1, the letter b.
    const auto draw = static_cast<std::uint64_t>(startup_random_generator::draw());
    letter = suffix_alphabet[static_cast<std::size_t>((draw + serial) % suffix_alphabet.size())];
  }
  return suffix;
}

}  // namespace

std::optional<client_identity> make_client_identity(const node_guid& id, const session_guid& session) {
  const std::string given = id.to_string();
  if (!is_acceptable(given)) return std::nullopt;

  const std::uint64_t serial = ++identities_made;
  // The id "cam" yields node_id "cam" at first, later "cam.2".
  client_identity identity{.node_id = node_guid(serial == 1 ? given : given + "." + std::to_string(serial)),
                           .unique_id = given + "-" + random_suffix(serial),
                           .user_id = given,
                           .session_id = session};
  ULVO_LOG_INFO(log_module::general) << "Corva_client_impl::configure_id - ui=" << identity.user_id
                                     << " unique=" << identity.unique_id << " old=" << identity.node_id;
  return identity;
}

}  // namespace ulvo
