/*
 * Pins the exact bytes that the text helpers and the JSON and XML dumpers give, by comparing
 * results with literals. The coding and URL tests run small tables through plain calls; the dumper
 * tests build node lists, write them to a stream and compare the whole text. The layout test
 * writes to a stream buffer without seeking, so a dumper may only append.
 */
#include <gmock/gmock.h>

#include "foundation/text/base64.h"
#include "foundation/text/data_dumping.h"
#include "foundation/text/escape.h"
#include "foundation/text/ulvo_guid.h"
#include "foundation/text/url.h"

namespace ulvo::testing {
namespace {

using namespace data_dumping;
using text_pairs = std::initializer_list<std::pair<std::string, std::string>>;

TEST(Base64, MatchesTheVectorsOfRfc4648WithAndWithoutPadding) {
  for (const auto& [bytes, text] : text_pairs{{"", ""},
                                              {"f", "Zg=="},
                                              {"fo", "Zm8="},
                                              {"foo", "Zm9v"},
                                              {"foob", "Zm9vYg=="},
                                              {"fooba", "Zm9vYmE="},
                                              {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), bytes);
    EXPECT_EQ(base64_decode(text.substr(0, text.find('='))), bytes);
  }
  // Line breaks and blanks are skipped and the first '=' ends the input. The lone Y before it
  // holds six bits, too few for a byte, so only Zm9v counts.
  EXPECT_EQ(base64_decode(" Zm\r\n9vY=Zm9v"), "foo");
}

TEST(Url, SplitsIntoPartsWithACanonicalQuery) {
  url_parts parts;
  ASSERT_TRUE(split_url("abc://host:8080/a/b?z=1&y", parts));
  // The refused texts go into the parts filled above, so the check after the loop also shows that
  // a failed split leaves them unchanged.
  for (const char* refused : {"abc://host", "host/a", "abc://host?q=/a", "?abc://host/a"})
    EXPECT_FALSE(split_url(refused, parts));
  EXPECT_THAT(parts, ::testing::FieldsAre("abc", "/a/b", "y=&z=1", "host:8080"));
}

TEST(Url, EncodesAndDecodes) {
  EXPECT_EQ(url_encode("a b~-._\xe9"), "a%20b%7E-._%E9");
  for (const auto& [url, encoded] : text_pairs{{"x://h/a b//c/", "x://h/a%20b/c/"},
                                               {"x://h h", "x://h h"},
                                               {"x://h/", "x://h/"},
                                               {"a b/c", "a%20b/c"},
                                               {"/a b", "/a%20b"},
                                               {"", ""}}) {
    EXPECT_EQ(encode_url_path(url), encoded);
  }
  // A %u escape keeps its low byte, so %u0142 gives 0x42, a B. In %9x the 9 alone counts but the x
  // is consumed, which gives a tab. An escape with no hex digit, or cut off by the end, vanishes.
  for (const auto& [text, decoded] :
       text_pairs{{"%41%u0142%", "AB"}, {"a+%zzb", "a+b"}, {"%9x%e9", "\t\xe9"}, {"a%u041", "a"}, {"a%4", "a"}}) {
    EXPECT_EQ(url_decode(text), decoded);
  }
}

TEST(Escape, JsonUsesCodePoints) { EXPECT_EQ(json_escape("\t\"\\\x1f\xe9"), "\\u0009\\u0022\\u005c\\u001f\xe9"); }

TEST(Guid, KeepsTextUpToItsWidthAndOrdersBytewise) {
  const std::string long_text(100, 'x');
  EXPECT_EQ(stream_guid(long_text).to_string(), long_text.substr(0, 64));
  EXPECT_EQ(stream_guid("abc", 2), stream_guid(std::string("ab\0c", 4)));
  EXPECT_FALSE(stream_guid("abc", -1).is_set() || stream_guid(nullptr, 5).is_set());
  // Bytes compare as unsigned: 0xe9 sorts after c, where a signed char would put it first.
  EXPECT_TRUE(node_guid("abc") < node_guid("abcd") && node_guid("abcd") < node_guid("ab\xe9"));

  std::string field(200, '-');
  session_guid("abc").copy_out(field.data(), 200);
  // The field is 128 bytes wide: 3 of text and 125 zeros. The other 72 of the 200 stay untouched.
  EXPECT_EQ(field, "abc" + std::string(125, '\0') + std::string(72, '-'));

  stream_guid read;
  std::istringstream in("a b" + long_text);
  ASSERT_TRUE(in >> read);
  EXPECT_EQ(read.to_string(), "a b" + long_text.substr(0, 61));
}

// Cannot seek, like a pipe.
class forward_only_text : public std::streambuf {
 public:
  std::string text;

 private:
  // No put area is set, so each character written comes through here.
  int overflow(int character) override {
    text += static_cast<char>(character);
    return character;
  }
};

std::string dumped(decltype(dump_json) dump, const node_list& nodes, bool pretty) {
  forward_only_text sink;
  std::ostream out(&sink);
  EXPECT_TRUE(dump(nodes, out, pretty));
  return sink.text;
}

TEST(DataDumping, WritesTheExactLayout) {
  const auto hidden = make_property("hidden", 1);
  const node_list nodes{make_property("a", "x"),
                        std::make_shared<list_node>("l", node_list{make_property("n", 5), hidden}),
                        std::make_shared<struct_node>("s"), hidden};
  // Switched off only after both lists hold it: the flag counts at the time of the dump, not when
  // a list is built.
  hidden->set_enabled(false);
  const std::string xml_start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";

  EXPECT_EQ(dumped(dump_json, nodes, false), R"({"a":"x","l":[5],"s":{}})");
  EXPECT_EQ(dumped(dump_json, nodes, true), "{\n\t\"a\":\"x\",\n\t\"l\":[\n\t\t5\n\t],\n\t\"s\":{\n\t}\n}");
  EXPECT_EQ(dumped(dump_json, {}, true), "{\n}");
  EXPECT_EQ(dumped(dump_xml, nodes, false), xml_start + "<a>x</a><l><n>5</n></l><s></s>\n</root>");
  EXPECT_EQ(dumped(dump_xml, nodes, true),
            xml_start + "\n\t<a>x</a>\n\t<l>\n\t\t<n>5</n>\n\t</l>\n\t<s>\n\t</s>\n</root>");

  std::ostream broken(nullptr);
  EXPECT_FALSE(dump_json(nodes, broken, false) || dump_xml(nodes, broken, false));
}

TEST(DataDumping, MainNodeFillsTheCallersListAndSetMovesToTheEnd) {
  node_list nodes;
  const auto main = make_main_node(nodes);
  // With a and b in the list, set drops the old a and appends the new one, which leaves b, a.
  EXPECT_TRUE(main->add(make_property("a", 1)) && main->add(make_property("b", 2)) && main->set(make_property("a", 3)));
  const auto disabled = std::make_shared<struct_node>("off");
  disabled->set_enabled(false);
  EXPECT_FALSE(main->add(nullptr) || main->set(disabled) || disabled->add(make_property("c", 4)));

  std::ostringstream out;
  {
    // The closing bracket is written when the scope ends, so the block must close before the text
    // is read.
    const json_scope call(out, "show", false);
    dump_json(nodes, out, false);
  }
  EXPECT_EQ(out.str(), R"(show({"b":2,"a":3});)");
}

}  // namespace
}  // namespace ulvo::testing
