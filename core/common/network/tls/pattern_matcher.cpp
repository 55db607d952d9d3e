#include "network/tls/pattern_matcher.h"

#include <utility>

namespace ulvo {
namespace {

constexpr std::size_t not_found = std::string_view::npos;

struct token_position {
  std::string_view token;
  std::size_t position = not_found;
};

// The earliest of `tokens` in `text`; of two at one place, the first listed. An empty token is never found.
template <typename Tokens>
token_position find_first_token(std::string_view text, const Tokens& tokens) {
  token_position first;
  for (const std::string_view token : tokens) {
    const std::size_t position = token.empty() ? not_found : text.find(token);
    if (position < first.position) first = {token, position};
  }
  return first;
}

}  // namespace

pattern_matcher::pattern_matcher(std::string wildcard) : wildcard_(std::move(wildcard)) {}

void pattern_matcher::add_token(std::string token) {
  if (!token.empty()) tokens_.insert(std::move(token));
}

bool pattern_matcher::compile(std::string_view pattern) {
  std::vector<std::string_view> tokens{wildcard_};
  tokens.insert(tokens.end(), tokens_.begin(), tokens_.end());

  pieces_.clear();
  for (std::string_view token;;) {
    const token_position next = find_first_token(pattern, tokens);
    if (next.position == 0 && !token.empty()) {
      pieces_.clear();
      return false;
    }
    pieces_.push_back({.token = std::string(token), .literal = std::string(pattern.substr(0, next.position))});
    if (next.position == not_found) return true;
    token = next.token;
    pattern.remove_prefix(next.position + token.size());
  }
}

pattern_matcher::result pattern_matcher::match(std::string_view subject, token_values& captures) const {
  if (pieces_.empty()) return result::not_compiled;

  for (const auto& [token, literal] : pieces_) {
    const bool takes_the_rest = !token.empty() && literal.empty();
    const std::size_t run_length = takes_the_rest ? subject.size() : subject.find(literal);
    if (run_length == not_found || (token.empty() && run_length != 0)) return result::no_match;

    if (!token.empty() && token != wildcard_) {
      const std::string_view run = subject.substr(0, run_length);
      if (captures.try_emplace(token, run).first->second != run) return result::capture_conflict;
    }
    subject.remove_prefix(run_length + literal.size());
  }
  return subject.empty() ? result::matched : result::no_match;
}

pattern_matcher::result pattern_matcher::compile_and_match(std::string_view subject, std::string_view pattern,
                                                           token_values& captures) {
  return compile(pattern) ? match(subject, captures) : result::bad_pattern;
}

std::string pattern_matcher::substitute(std::string_view text, const token_values& values) {
  std::vector<std::string_view> tokens;
  for (const auto& [token, value] : values) tokens.push_back(token);

  std::string replaced;
  for (;;) {
    const token_position next = find_first_token(text, tokens);
    replaced += text.substr(0, next.position);
    if (next.position == not_found) return replaced;
    replaced += values.find(next.token)->second;
    text.remove_prefix(next.position + next.token.size());
  }
}

}  // namespace ulvo
