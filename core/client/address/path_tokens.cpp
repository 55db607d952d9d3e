/*
 * Reads connection settings out of the segments of a path. The end mark is looked for first, since
 * it decides between the long and the short form and tells where the rest begins; the tokens are
 * then looked up by name, in whatever order they stand. The long form must name a host, while the
 * short one returns early with just the rest and three identifiers. The counter behind generated
 * tokens is the state that calls share.
 */
#include "client/address/path_tokens.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "client/address/address_text.h"
#include "foundation/text/strings.h"

namespace ulvo {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::array<std::string_view, 8> protocols{"HTTP", "HTTPS", "FTP", "FTPS", "SFTP", "SCP", "RTSP", "RTMP"};

// Atomic, so that parses on several threads draw different numbers. The first one drawn is 1.
constinit std::atomic<std::uint64_t> tokens_made{0};

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return lower;
}

// Where the rest begins, or npos.
std::size_t end_of_long_form(std::string_view path) {
  constexpr std::string_view end_mark = "/ulvo_params_end/";
  constexpr std::string_view short_end_mark = "/ulvo/";
  // Lowering keeps the length, so a position found here is valid in the path as given. The end
  // marks thus match in either case, but token names only as written.
  const std::string lower = lower_case(path);
  if (const std::size_t found = lower.find(end_mark); found != npos) return found + end_mark.size();
  // The search starts after six characters, so that an opening "/ulvo/" is not taken for the end
  // mark: "/ulvo/HOST_a/ulvo/x" matches at 12 and gives 18, where "x" begins.
  const std::size_t found = lower.find(short_end_mark, short_end_mark.size());
  return found == npos ? npos : found + short_end_mark.size();
}

std::size_t end_of_short_form(std::string_view path) {
  constexpr std::string_view mark = "/U/";
  // Starts at the last slash of the opening mark, which may also begin the closing one: "/U/U/x"
  // gives 5.
  const std::size_t found = path.starts_with(mark) ? path.find(mark, mark.size() - 1) : npos;
  return found == npos ? npos : found + mark.size();
}

// Nothing if the token is missing; empty if it has no value.
std::optional<std::string> token_value(std::string_view path, std::string_view name) {
  // The slash and the underscore are part of the match, so HTTP is not found in "/HTTPS_host".
  const std::string start = "/" + std::string(name) + "_";
  const std::size_t found = path.find(start);
  if (found == npos) return std::nullopt;
  return std::string(address_text::before_any(path.substr(found + start.size()), "/"));
}

std::string text_token(std::string_view path, std::string_view name) { return token_value(path, name).value_or(""); }

template <typename Number>
Number number_token(std::string_view path, std::string_view name, Number otherwise = 0) {
  return address_text::parse_number<Number>(text_token(path, name)).value_or(otherwise);
}

void apply_protocol_token(std::string_view path, path_tokens& tokens) {
  for (const std::string_view protocol : protocols) {
    const std::optional<std::string> server = token_value(path, protocol);
    if (!server) continue;
    tokens.rest = lower_case(protocol) + "://" + *server + "/" + tokens.rest;
    tokens.single = true;
    tokens.mode = 0;
    return;
  }
}

}  // namespace

std::optional<path_tokens> parse_url_path_tokens(std::string_view path) {
  const std::size_t long_end = end_of_long_form(path);
  const std::size_t end = long_end != npos ? long_end : end_of_short_form(path);
  if (end == npos) return std::nullopt;

  path_tokens tokens{.rest = std::string(path.substr(end)),
                     .session = text_token(path, "SESSION"),
                     .user = text_token(path, "USER"),
                     .hls_id = text_token(path, "HLSID")};
  if (long_end == npos) return tokens;

  tokens.host = text_token(path, "HOST");
  if (tokens.host.empty()) return std::nullopt;
  tokens.port = number_token<std::uint16_t>(path, "PORT");
  tokens.mode = number_token<std::int32_t>(path, "MODE");
  tokens.speed = number_token<std::int32_t>(path, "SPEED");
  tokens.token = text_token(path, "TOKEN");
  if (tokens.token.empty()) tokens.token = std::to_string(++tokens_made);
  tokens.key = text_token(path, "KEY");
  // A missing or malformed SINGLE counts as 1, so a long form is single unless it says 0.
  tokens.single = number_token<std::int32_t>(path, "SINGLE", 1) != 0;
  // Must come after MODE and SINGLE are read, because a protocol token overrides both.
  apply_protocol_token(path, tokens);
  tokens.group = text_token(path, "AGROUP");
  tokens.group_bitrate = number_token<std::int32_t>(path, "ABITRATE");
  tokens.multicast = contains(path, "MULTICAST");
  return tokens;
}

}  // namespace ulvo
