/*
 * Tests the Identifier helpers that join application name, resource type and resource id into a
 * slash-separated string and split it back, and the JSON forms built on that string. BuildString
 * and MarshalText trim each part and skip empty ones. ParseString assigns segments from the left
 * only when there are three or more. MarshalJSON writes the text as one escaped JSON string, and
 * the unmarshal functions also accept bare text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "rpc/identifier.h"

namespace {

using querykit::rpc::Identifier;
using namespace teleop::rpc;

Identifier Id(std::string app, std::string type, std::string id) {
  Identifier out;
  out.set_application_name(app);
  out.set_resource_type(type);
  out.set_resource_id(id);
  return out;
}

void ExpectParts(const Identifier& got, const Identifier& want, const std::string& label) {
  EXPECT_EQ(got.application_name(), want.application_name()) << label;
  EXPECT_EQ(got.resource_type(), want.resource_type()) << label;
  EXPECT_EQ(got.resource_id(), want.resource_id()) << label;
}

TEST(Identifier, BuildString) {
  struct Case {
    Identifier parts;
    std::string want;
  };
  // Outer whitespace, including no-break and ideographic spaces, is trimmed from each part while
  // inner spaces stay. A part left empty is dropped with its slash, so (" ", "a b", "") gives "a
  // b".
  const Case cases[] = {
      {Id("app", "type", "id"), "app/type/id"},
      {Id("", "type", "id"), "type/id"},
      {Id("app", "", "id"), "app/id"},
      {Id("", "", ""), ""},
      {Id(" app ", "\ttype\n", "id\u00a0\u3000"), "app/type/id"},
      {Id(" ", "a b", ""), "a b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildString(c.parts.application_name(), c.parts.resource_type(), c.parts.resource_id()),
              c.want);
    EXPECT_EQ(MarshalText(c.parts), c.want);
  }
}

TEST(Identifier, ParseString) {
  struct Case {
    std::string text;
    Identifier want;
  };
  // Outer slashes are stripped first. With three or more segments the first two are application
  // and type and the rest, slashes included, is the id. Two segments are type and id, and one is
  // the id alone.
  const Case cases[] = {
      {"app/type/id", Id("app", "type", "id")},
      {"app/id", Id("", "app", "id")},  // the application is lost
      {"/a/b/c/d/", Id("a", "b", "c/d")},
      {"id", Id("", "", "id")},
      {"", Id("", "", "")},
      {"///", Id("", "", "")},
      {"a//b", Id("a", "", "b")},
  };
  for (const auto& c : cases) ExpectParts(ParseString(c.text), c.want, c.text);
}

TEST(Identifier, JsonFormOfOrdinaryIds) {
  struct Case {
    Identifier id;
    std::string json;
  };
  // Non-ASCII letters and HTML characters stay literal here, and MarshalJSONPB with default
  // options gives the same text. An all-empty id is written as the string "null" and reads back as
  // empty parts.
  const Case cases[] = {
      {Id("app", "type", "id"), R"("app/type/id")"},
      {Id("", "", "42"), R"("42")"},
      {Id("", "", ""), R"("null")"},
      {Id("приложение", "тип", "ид"), R"("приложение/тип/ид")"},
      {Id("a&b", "<t>", "id"), R"("a&b/<t>/id")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MarshalJSON(c.id), c.json);
    EXPECT_EQ(MarshalJSONPB(c.id, {}), c.json);
    // back starts with non-empty parts, so the check shows that UnmarshalJSON replaces every part,
    // even with empty values.
    Identifier back = Id("x", "y", "z");
    UnmarshalJSON(c.json, &back);
    ExpectParts(back, c.id, c.json);
  }
  // MarshalText leaves an all-empty id as an empty string, unlike its JSON form.
  EXPECT_EQ(MarshalText(Id("", "", "")), "");
}

TEST(Identifier, ReadingInputThatIsNotAJsonString) {
  struct Case {
    std::string data;
    Identifier want;
  };
  // Unquoted text is read as a plain identifier, and the outer quotes of a doubled pair are
  // stripped. A lone opening quote is dropped, and null or empty input clears all parts.
  const Case cases[] = {
      {"app/type/id", Id("app", "type", "id")},
      {R"(""a/b"")", Id("", "a", "b")},
      {"null", Id("", "", "")},
      {R"("unterminated)", Id("", "", "unterminated")},
      {"", Id("", "", "")},
  };
  for (const auto& c : cases) {
    Identifier got = Id("x", "y", "z");
    UnmarshalJSONPB(c.data, &got, {});
    ExpectParts(got, c.want, c.data);
  }
}

// An id that holds JSON syntax stays one string value, and reads back intact.
TEST(Identifier, JsonFormCannotBeInjected) {
  const Identifier cases[] = {
      Id("", "", R"(x","admin":true,"y":")"),
      Id("app", "t\"ype", R"(back\slash)"),
      Id("", "", "tab\tnew\nline\x01"),
      Id("", "", "\\\""),
  };
  for (const auto& id : cases) {
    const std::string json = MarshalJSON(id);
    // Parsing with exceptions off yields a discarded value on bad JSON, so is_object catches
    // broken escaping and a size of one catches injected keys.
    const auto doc = nlohmann::json::parse("{\"id\":" + json + "}", nullptr, false);
    ASSERT_TRUE(doc.is_object()) << json;
    EXPECT_EQ(doc.size(), 1u) << json;
    // The decoded value equals the plain text form, so escaping is undone exactly.
    EXPECT_EQ(doc["id"], MarshalText(id)) << json;
    Identifier back;
    UnmarshalJSON(json, &back);
    ExpectParts(back, id, json);
  }
  // Bytes that are not UTF-8 cannot reach the output either.
  const std::string json = MarshalJSON(Id("", "", "a\xff"));
  // The byte 0xff is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(json, "\"a\xef\xbf\xbd\"");
}

}  // namespace
