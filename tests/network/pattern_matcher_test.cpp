/*
 * Pins how wildcard patterns are compiled, matched and turned into named captures. Each test keeps
 * one matcher and one capture map throughout, so later expectations depend on what earlier calls
 * left behind.
 */
#include "network/tls/pattern_matcher.h"

#include <gtest/gtest.h>

namespace ulvo {
namespace {

using enum pattern_matcher::result;

TEST(PatternMatcher, TakesEachLiteralAtItsFirstOccurrence) {
  using namespace std::string_view_literals;
  // A literal after `*` is taken where it first occurs, with no retry: in
  // x.example.com.example.com the match ends at the first .example.com, and the leftover text
  // fails it. The `sv` suffix keeps the zero byte, where a plain literal would be cut to abc.
  const std::tuple<std::string_view, std::string_view, pattern_matcher::result> cases[] = {
      {"*.example.com", ".example.com", matched},
      {"*.example.com", "x.example.com.example.com", no_match},
      {"f*.com", "foo.com", matched},
      {"f*.com", "of.com", no_match},
      {"a*b*c", "a-b-c", matched},
      {"abc*", "abc", matched},
      {"abc*", "abcdef", matched},
      {"abc*", "ab", no_match},
      {"*", "", matched},
      {"abc", "abcd", no_match},
      {"abc\0d"sv, "abc", no_match},
      {"a**", "a", bad_pattern},
  };
  pattern_matcher matcher("*");
  pattern_matcher::token_values captures;
  EXPECT_EQ(matcher.match("abc", captures), not_compiled);
  for (const auto& [pattern, subject, expected] : cases) {
    EXPECT_EQ(matcher.compile_and_match(subject, pattern, captures), expected) << pattern << " against " << subject;
  }
  EXPECT_TRUE(captures.empty());
}

TEST(PatternMatcher, CapturesAndSubstitutesNamedTokens) {
  pattern_matcher matcher("*");
  matcher.add_token("$host");
  matcher.add_token("$file");
  pattern_matcher::token_values captures;
  ASSERT_EQ(matcher.compile_and_match("ulvo://studio/a/news", "*://$host/*/$file", captures), matched);
  EXPECT_EQ(pattern_matcher::substitute("$file at $host ($file).", captures), "news at studio (news).");
  // $host still holds studio from the earlier match, so field conflicts with it.
  EXPECT_EQ(matcher.match("ulvo://field/a/news", captures), capture_conflict);
}

}  // namespace
}  // namespace ulvo
