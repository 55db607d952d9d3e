// Matches texts against a pattern that holds a wildcard and, optionally, named tokens whose runs of
// characters are captured. There is no backtracking: the literal after a token is taken at its first
// occurrence.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

class pattern_matcher {
 public:
  using token_values = std::map<std::string, std::string, std::less<>>;

  enum class result : std::int32_t {
    no_match = 0,
    matched = 1,
    capture_conflict = 2,  // a token covers another text than the captures hold for it
    not_compiled = 3,
    bad_pattern = 4,
  };

  explicit pattern_matcher(std::string wildcard);

  void add_token(std::string token);

  // False when two tokens stand next to each other.
  [[nodiscard]] bool compile(std::string_view pattern);
  [[nodiscard]] result match(std::string_view subject, token_values& captures) const;
  [[nodiscard]] result compile_and_match(std::string_view subject, std::string_view pattern, token_values& captures);

  // Replaces every occurrence of each key with its value.
  [[nodiscard]] static std::string substitute(std::string_view text, const token_values& values);

 private:
  // A token and the literal after it. The first piece has no token, and of the others only the last can lack
  // the literal.
  struct piece {
    std::string token;
    std::string literal;
  };

  std::string wildcard_;
  std::set<std::string> tokens_;
  std::vector<piece> pieces_;
};

}  // namespace ulvo
