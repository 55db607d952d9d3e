/*
 * Checks the parsers for stream addresses, receiver addresses and path tokens, and the masking of
 * secrets for the log. Stream addresses are flattened into one string by parsed() so that a table
 * can hold text and expectation side by side, while their options are compared as a struct. The
 * last test puts damaged text through the same parsers and looks only at whether they survive it.
 */
#include <gmock/gmock.h>

#include "client/address/address_text.h"
#include "client/address/path_tokens.h"
#include "client/address/receiver_address.h"
#include "client/address/stream_address.h"
#include "support/bytes.h"

namespace ulvo::testing {
namespace {

using ::testing::FieldsAre;
using ::testing::Optional;

// "client|session|host|port or none|name=bitrate|...", or "malformed".
std::string parsed(std::string_view text, address_form form = address_form::native) {
  const std::optional<stream_address> address = ulvo_parse_url(text, form);
  if (!address) return "malformed";
  std::string all = address->client_id + "|" + address->session_id + "|" + address->host + "|" +
                    (address->port ? std::to_string(*address->port) : "none");
  for (const auto& [name, bitrate] : address->streams) all += "|" + name + "=" + std::to_string(bitrate);
  return all;
}

// The query must leave the address well formed: value() throws on an empty result, which fails the
// test.
address_options options_of(const std::string& query, address_form form = address_form::native) {
  return ulvo_parse_url("host/s?" + query, form).value().options;
}

// The last @ before the path ends the credentials and their first colon splits them, so
// ":p:@ss@host" has no client and the session "p:@ss". An unbracketed host with several colons is
// an IPv6 address without a port. A client id is cut to 127 characters.
TEST(Address, SplitsIntoIdentifiersPlaceAndStreams) {
  // Names are decoded before they are cut, so %3F ends one like a plain question mark, and %00
  // ends it too. Trailing blanks go only where no query follows. In %zA the bad digit counts as
  // zero, giving a newline, while the incomplete %4 stays as it is.
  const std::pair<std::string, std::string> addresses[] = {
      {"me:secret@10.0.0.5:2088/chan1", "me|secret|10.0.0.5|2088|chan1=0"},
      {"me@host:1/a/b", "me||host|1|a/b=0"},
      {"h:0/s", "||h|0|s=0"},
      {":p:@ss@host/a@b", "|p:@ss|host|none|a@b=0"},
      {std::string(200, 'i') + "@h/s", std::string(127, 'i') + "||h|none|s=0"},
      {"[2001:db8::1]:2077/s", "||2001:db8::1|2077|s=0"},
      {"[::1]/s", "||::1|none|s=0"},
      {"me@2001:db8::1/s", "me||2001:db8::1|none|s=0"},
      {"h/a%20b%20 ", "||h|none|a b=0"},
      {"h/a%20b ?latency=300", "||h|none|a b =0"},
      {"h/feed%3Fx?latency=300", "||h|none|feed=0"},
      {"h/100%25done%zA%4", "||h|none|100%done\n%4=0"},
      {"h/a%00b", "||h|none|a=0"},
      {"h/s?kbps=5000", "||h|none|s=5000000"},
      {"h/feed?kbps=3000&alt=feed%5Flow,1000&alt=c,+7 x&latency=500&alt=d,1",
       "||h|none|feed=3000000|feed_low=1000000|c=7000"},
  };
  // Bitrates come in kilobits and are kept in bits: "+7 x" gives 7000. Alternates end at the first
  // other key, so d after latency is not taken.
  for (const auto& [text, expected] : addresses) EXPECT_EQ(parsed(text), expected) << text;

  for (const char* text :
       {"", "host", "host/", "host:/s", "host:65536/s", "host:12x/s", "[::1]:-1/s", "h/s?kbps",
        "h/s?kbps=", "h/s?kbps=5000x", "h/s?kbps=1&alt=b", "h/s?kbps=1&alt=b,", "h/s?kbps=1&alt=b,2x"}) {
    EXPECT_EQ(parsed(text), "malformed") << text;
  }
  // The second argument limits the list: the alternate beyond it is left out, and the parse still
  // succeeds.
  EXPECT_EQ(parse_stream_list("a?kbps=1&alt=b,2", 1).value().size(), 1u);
  EXPECT_EQ(parsed("host", address_form::rist), "||host|none");
  EXPECT_EQ(parsed("u:p@host:5000?latency=1", address_form::rist), "u|p|host|5000");
}

TEST(Address, TakesTheFirstWellFormedValueOfEachKey) {
  const std::string all =
      "latency=+300&latency_mode=dynamic&latency_mode=static&dec_key=ab&fec_overhead=20&x=1"
      "&fec_block=-5&fec_adaptive=1";
  EXPECT_EQ(options_of(all), (address_options{300, latency_mode::dynamic, "ab", 20, -5, true}));
  // The RIST form takes the latency and its mode from the same query and leaves the other keys
  // alone.
  EXPECT_EQ(options_of(all, address_form::rist), (address_options{300, latency_mode::dynamic}));
  // Each value fails in its own way, 2147483648 by being one more than 32 signed bits hold, and
  // leaves its default in place.
  EXPECT_EQ(options_of("latency=abc&latency_mode=fast&dec_key=&fec_block=1=2&fec_overhead=2147483648&fec_adaptive=10"),
            address_options{});
}

// The scheme must be in lower case and a slash must follow the host. Port 0 is refused here,
// though a stream address accepts it.
TEST(Address, OverTcpHasItsSchemesPortAndAPath) {
  using enum ts_receiver_type;
  EXPECT_THAT(parse_receiver_url("http://h/"), Optional(FieldsAre(http, "h", 80, "")));
  EXPECT_THAT(parse_receiver_url("https://h/a/b?c:d"), Optional(FieldsAre(https, "h", 443, "a/b?c:d")));
  EXPECT_THAT(parse_receiver_url("tcp://h:5000?listen/"), Optional(FieldsAre(tcp, "h", 5000, "")));
  for (const char* url : {"HTTP://h/", "http://", "http://h", "http://h:/", "http://h:70000/", "http://h:0/x",
                          "tcp://h:0/", "http://h/a\nb"}) {
    EXPECT_FALSE(parse_receiver_url(url)) << url;
  }
}

TEST(Address, LosesItsSecretsForTheLog) {
  using address_text::without_secrets;
  // The password holds both a slash and an @, so masking must reach to the last @ before the host;
  // a repeated dec_key is masked again.
  EXPECT_EQ(without_secrets("me:p/@ss@h:1/s?dec_key=1&a=b&dec_key=2"), "me:***@h:1/s?dec_key=***&a=b&dec_key=***");
  EXPECT_EQ(without_secrets("rist://:secret@h:1"), "rist://:***@h:1");
  EXPECT_EQ(without_secrets("ulvo://me@h:1/s"), "ulvo://me@h:1/s");
}

TEST(PathTokens, AreReadFromTheLongAndTheShortForm) {
  const path_tokens full = parse_url_path_tokens(
                               "/HOST_h/PORT_99/USER_u/MODE_2/SPEED_x/TOKEN_t/KEY_k/SINGLE_0/AGROUP_g/ABITRATE_7/"
                               "MULTICAST/Ulvo_Params_End/a/b")
                               .value();
  EXPECT_THAT(full, FieldsAre("a/b", "", "u", "", "h", 99, 2, 0, "t", "k", false, "g", 7, true));

  // HTTPS_ makes the rest a full address and overrides both MODE_2 and SINGLE_0.
  const path_tokens proxied = parse_url_path_tokens("/HOST_h/MODE_2/SINGLE_0/HTTPS_origin/ulvo/a").value();
  EXPECT_EQ(proxied.rest, "https://origin/a");
  EXPECT_TRUE(proxied.single && proxied.mode == 0);
  // Without TOKEN_ a token is made up, and two parses must not share one.
  EXPECT_NE(proxied.token, parse_url_path_tokens("/HOST_h/ulvo/a").value().token);

  const path_tokens brief = parse_url_path_tokens("/U/SESSION_s/HLSID_i/HOST_h/U/a").value();
  EXPECT_EQ(brief.rest + brief.session + brief.hls_id + brief.host, "asi");
  for (const char* path : {"/HOST_h/a", "/ulvo/a", "/PORT_1/ulvo/a", "/HOST_/ulvo_params_end/a", "/u/USER_u/u/a"}) {
    EXPECT_FALSE(parse_url_path_tokens(path)) << path;
  }
}

TEST(Address, ParsersStayInsideDamagedText) {
  for (const char* valid : {"me:pw@[::1]:2077/a%20b?kbps=30&alt=c,10&latency=5&dec_key=00", "https://u:p@h:443/a",
                            "/U/HOST_h/PORT_1/HTTP_o/ulvo_params_end/U/a"}) {
    // The results are ignored, since damaged text may still be well formed.
    for_each_damaged(bytes_of(valid), 1000, [](byte_view bytes) {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      parsed(text, address_form::native);
      parsed(text, address_form::rist);
      parse_receiver_url(text);
      parse_url_path_tokens(text);
      address_text::without_secrets(text);
    });
  }
}

}  // namespace
}  // namespace ulvo::testing
