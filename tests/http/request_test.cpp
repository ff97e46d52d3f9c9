/*
 * Table tests for BindRequest, which fills five named fields of different types from a Context
 * built from method, target, content type and body. Each case checks both the error text and the
 * resulting field values, per content type. Further tests cover binding a protobuf body and
 * GetMsg's code-to-text table.
 */
#include <gmock/gmock.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "http/context.h"
#include "http/msg.h"
#include "http/request.h"

namespace teleop::http {
namespace {

using ::testing::HasSubstr;

// The sentinel defaults show which fields a case left untouched, as opposed to set to zero or
// empty.
struct Bound {
  std::string robot = "-";
  std::string user = "-";
  int64_t n = -1;
  double f = -1;
  bool ok = false;
  // The defaulted == compares all five fields, and operator<< prints them when EXPECT_EQ fails.
  // Doubles compare exactly, and the case values are exact binary fractions.
  bool operator==(const Bound&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bound& b) {
  return os << "{robot=" << b.robot << " user=" << b.user << " n=" << b.n << " f=" << b.f << " ok=" << b.ok
            << "}";
}

Context Make(const std::string& method, const std::string& target, const std::string& content_type,
             const std::string& body) {
  std::vector<Header> headers;
  // The header is added only when non-empty, so cases with "" send no Content-Type.
  if (!content_type.empty()) headers.push_back({"Content-Type", content_type});
  return Context(method, target, headers, body);
}

std::string Bind(Context& c, Bound* b) {
  return BindRequest(
      c, {{"robot_id", &b->robot}, {"userId", &b->user}, {"n", &b->n}, {"f", &b->f}, {"ok", &b->ok}});
}

// Fields fill from the left; later ones keep Bound's sentinels.
Bound With(std::string robot, std::string user = "-", int64_t n = -1, double f = -1, bool ok = false) {
  return Bound{std::move(robot), std::move(user), n, f, ok};
}

std::string MsgPack(const nlohmann::json& j) {
  const std::vector<uint8_t> bytes = nlohmann::json::to_msgpack(j);
  return std::string(bytes.begin(), bytes.end());
}

TEST(BindRequestTest, ByMethodAndContentType) {
  // The n part carries a filename, so it is a file part and does not bind (n stays -1). The CRLF
  // before each boundary is the delimiter, so userId binds as "line1\r\nline2".
  const std::string multipart =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"robot_id\"\r\n\r\n"
      "r 1\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"n\"; filename=\"n.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "55\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"userId\"\r\n\r\n"
      "line1\r\nline2\r\n"
      "--XyZ--\r\n";
  struct Case {
    const char* name;
    const char* method;
    std::string target;
    std::string content_type;
    std::string body;
    Bound want;
    std::string error;  // part of the expected error; empty: no error
  };
  // Rules these cases pin down. GET reads only the query: the first repeated value wins, and + and
  // %20 become spaces. An empty value reads as zero or false. Fields set before a failure stay set
  // (json wrong type keeps r). JSON keys match regardless of letter case, but content types do
  // not, so Application/JSON falls back to the query. XML keeps spaces in strings but trims them
  // around numbers. YAML reads an unquoted 12 into a string but rejects a quoted '5' for an
  // integer.
  const Case cases[] = {
      // GET: the query, whatever the content type.
      {"query", "GET", "/t?robot_id=a%20b+c&userId=u1&userId=u2&n=-5&f=2.5&ok=true", "", "",
       With("a b c", "u1", -5, 2.5, true), ""},
      {"query ignores body", "GET", "/t?robot_id=q", "application/json", R"({"robot_id":"b"})", With("q"),
       ""},
      {"empty number and bool read as zero", "GET", "/t?n=&ok=", "", "", Bound{"-", "-", 0, -1, false}, ""},
      {"missing key keeps the field", "GET", "/t?other=1", "", "", Bound{}, ""},
      {"bad escape", "GET", "/t?robot_id=%zz", "", "", Bound{}, "invalid URL escape \"%zz\""},
      {"semicolon", "GET", "/t?robot_id=a;userId=b", "", "", Bound{}, "invalid semicolon separator in query"},
      {"not a number", "GET", "/t?n=abc", "", "", Bound{},
       "strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"not a bool", "GET", "/t?ok=yes", "", "", Bound{},
       "strconv.ParseBool: parsing \"yes\": invalid syntax"},
      // JSON, with parameters after the type.
      {"json", "POST", "/t", "application/json; charset=utf-8",
       R"({"robot_id":"r","USERID":"u","n":3,"f":1.5,"ok":true,"extra":[1]})", With("r", "u", 3, 1.5, true),
       ""},
      {"json null", "POST", "/t", "application/json", "null", Bound{}, ""},
      {"json null member", "POST", "/t", "application/json", R"({"robot_id":null})", Bound{}, ""},
      {"json wrong type", "POST", "/t", "application/json", R"({"robot_id":"r","n":"x"})", With("r"),
       "json: cannot unmarshal string into field n of type int64"},
      {"json fraction into integer", "POST", "/t", "application/json", R"({"n":1.5})", Bound{},
       "cannot unmarshal number into field n"},
      {"json array", "POST", "/t", "application/json", "[1]", Bound{}, "cannot unmarshal array"},
      {"json empty", "POST", "/t", "application/json", " ", Bound{}, "EOF"},
      {"json malformed", "POST", "/t", "application/json", "{\"robot_id\":", Bound{}, "json: "},
      // XML: child elements of the root.
      {"xml", "POST", "/t", "application/xml",
       "<?xml version=\"1.0\"?><req><robot_id>r<!-- c --></robot_id><userId> u </userId><n> 7 </n></req>",
       With("r", " u ", 7), ""},
      {"text xml", "POST", "/t", "text/xml", "<a><robot_id><![CDATA[<r>]]></robot_id></a>", With("<r>"), ""},
      {"xml malformed", "POST", "/t", "application/xml", "<a><robot_id>r</a>", Bound{}, "XML syntax error"},
      {"xml not a number", "POST", "/t", "application/xml", "<a><n>x</n></a>", Bound{}, "strconv.ParseInt"},
      // YAML.
      {"yaml", "POST", "/t", "application/x-yaml",
       "robot_id: r\nuserId: 'u'\nn: 9\nf: 0.5\nok: yes\nother: [1]\n", With("r", "u", 9, 0.5, true), ""},
      {"yaml number as text", "POST", "/t", "application/yaml", "robot_id: 12\n", With("12"), ""},
      {"yaml wrong type", "POST", "/t", "application/yaml", "n: abc\n", Bound{}, "yaml: unmarshal errors"},
      {"yaml quoted number", "POST", "/t", "application/yaml", "n: '5'\n", Bound{}, "yaml: unmarshal errors"},
      {"yaml malformed", "POST", "/t", "application/yaml", "robot_id: [1\n", Bound{}, "yaml: line"},
      // TOML.
      {"toml", "POST", "/t", "application/toml",
       "robot_id = \"r\"\nuserId = \"u\"\nn = 4\nf = 2.0\nok = true\n", With("r", "u", 4, 2.0, true), ""},
      {"toml wrong type", "POST", "/t", "application/toml", "n = \"x\"\n", Bound{},
       "toml: cannot unmarshal string into field n"},
      {"toml malformed", "POST", "/t", "application/toml", "robot_id = \n", Bound{}, "toml: "},
      // MessagePack.
      {"msgpack", "POST", "/t", "application/msgpack", MsgPack({{"robot_id", "r"}, {"n", 6}, {"ok", true}}),
       With("r", "-", 6, -1, true), ""},
      {"x-msgpack", "POST", "/t", "application/x-msgpack", MsgPack({{"userId", "u"}}), With("-", "u"), ""},
      {"msgpack malformed", "POST", "/t", "application/msgpack", "\xc1", Bound{}, "msgpack: "},
      // Multipart: text parts bind, file parts do not.
      {"multipart", "POST", "/t?robot_id=q", "multipart/form-data; boundary=XyZ", multipart,
       With("r 1", "line1\r\nline2"), ""},
      {"multipart quoted boundary", "POST", "/t", "multipart/form-data; boundary=\"XyZ\"", multipart,
       With("r 1", "line1\r\nline2"), ""},
      {"multipart without boundary", "POST", "/t", "multipart/form-data", multipart, Bound{},
       "no multipart boundary param in Content-Type"},
      {"multipart truncated", "POST", "/t", "multipart/form-data; boundary=XyZ", multipart.substr(0, 60),
       Bound{}, "multipart"},
      // Anything else: url-encoded body first, then the query.
      {"url-encoded form", "POST", "/t?robot_id=q&userId=qu", "application/x-www-form-urlencoded",
       "robot_id=body&n=8", With("body", "qu", 8), ""},
      {"text/plain is a form without body", "POST", "/t?robot_id=q", "text/plain", "robot_id=body", With("q"),
       ""},
      {"content type letter case counts", "POST", "/t?robot_id=q", "Application/JSON", R"({"robot_id":"b"})",
       With("q"), ""},
      {"protobuf needs a message", "POST", "/t", "application/x-protobuf", "", Bound{},
       "protocol-buffer message"},
  };
  // A fresh Bound per case keeps sentinels from leaking between cases. The error is matched by
  // substring, and fields are checked even on error so partial binding is pinned.
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Context c = Make(tc.method, tc.target, tc.content_type, tc.body);
    Bound got;
    const std::string err = Bind(c, &got);
    if (tc.error.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_THAT(err, HasSubstr(tc.error));
    }
    EXPECT_EQ(got, tc.want);
  }
}

TEST(BindRequestTest, ProtocolBufferBody) {
  google::protobuf::StringValue sent;
  sent.set_value("robot-1");
  google::protobuf::StringValue got;
  Context c = Make("POST", "/t", "application/x-protobuf", sent.SerializeAsString());
  // The same message is reused for all three calls; its value is not checked after the failing
  // ones.
  EXPECT_EQ(BindRequest(c, got), "");
  EXPECT_EQ(got.value(), "robot-1");

  Context bad = Make("POST", "/t", "application/x-protobuf", "\xff\xff\xff");
  EXPECT_EQ(BindRequest(bad, got), "proto: cannot parse invalid wire-format data");
  // A JSON content type gives an error for a protobuf target.
  Context json = Make("POST", "/t", "application/json", "{}");
  EXPECT_NE(BindRequest(json, got), "");
}

// Codes 999 and 0 are not listed and get the same text as code 500, so unknown codes fall back to
// it.
TEST(MsgTest, Table) {
  const std::pair<int, const char*> table[] = {
      {200, "成功"},     {201, "參數錯誤"},     {202, "已被其他终端登录"}, {203, "无效的账号或密码"},
      {500, "内部错误"}, {1000, "Token已超时"}, {1001, "Token鉴权失败"},   {1200, "不允许的操作"},
      {999, "内部错误"}, {0, "内部错误"},
  };
  for (const auto& [code, text] : table) EXPECT_EQ(GetMsg(code), text) << code;
}

}  // namespace
}  // namespace teleop::http
