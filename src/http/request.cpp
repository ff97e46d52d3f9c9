/*
 * Binds a request's body or query onto a flat record of typed fields, choosing the decoder from
 * the method and the Content-Type. BindRequest is the entry point. Text sources (query, form,
 * multipart, XML) convert each value with SetText. JSON, MessagePack and TOML are decoded into a
 * tree that MapTree walks with kind checks, while YAML has its own loop. Each binder returns an
 * error text, empty on success, and fields set before an error keep their new values.
 */
#include "http/request.h"

#include <google/protobuf/message.h>
#include <yaml-cpp/yaml.h>

#include <toml++/toml.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

#include "log/format.h"
#include "util/text.h"

namespace teleop::http {
namespace {

using util::EqualFold;

using util::TrimSpace;

using Json = nlohmann::ordered_json;

// The Content-Type header up to its first ';' or blank.
std::string ContentType(const Context& c) {
  const std::string ct = c.GetHeader("Content-Type");
  // Only the media type is kept, with its letter case as sent: "application/json; charset=utf-8"
  // gives "application/json".
  return ct.substr(0, ct.find_first_of("; "));
}

// ---- fields from text (query, form, XML) --------------------------------

std::string ParseInt(std::string_view text, int64_t* out) {
  std::string_view digits = text;
  // from_chars takes a leading '-' but not '+', so one '+' is stripped here. "+-5" is rejected
  // because a '-' would follow it, and a bare "+" leaves nothing to parse.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '-' && text.front() == '+')) {
    return Sprintf("strconv.ParseInt: parsing %q: invalid syntax", text);
  }
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Trailing or leading characters, as in "12x" or " 12", are syntax errors. An overflowing
  // "9223372036854775808" is reported as out of range, and *out is left untouched.
  if (end != digits.data() + digits.size() || ec == std::errc::invalid_argument) {
    return Sprintf("strconv.ParseInt: parsing %q: invalid syntax", text);
  }
  if (ec == std::errc::result_out_of_range)
    return Sprintf("strconv.ParseInt: parsing %q: value out of range", text);
  *out = v;
  return {};
}

std::string ParseFloat(std::string_view text, double* out) {
  const std::string s(text);
  // strtod would skip leading white space, so blanks around the value are rejected before the
  // call. Anything strtod accepts whole, such as "1e3" or "inf", is taken.
  if (s.empty() || TrimSpace(s).size() != s.size()) {
    return Sprintf("strconv.ParseFloat: parsing %q: invalid syntax", text);
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return Sprintf("strconv.ParseFloat: parsing %q: invalid syntax", text);
  // ERANGE with an infinite result means overflow, as for "1e400". An underflow, which may also
  // set ERANGE, keeps its small finite result.
  if (errno == ERANGE && std::isinf(v))
    return Sprintf("strconv.ParseFloat: parsing %q: value out of range", text);
  *out = v;
  return {};
}

std::string ParseBool(std::string_view text, bool* out) {
  // Only these exact spellings are accepted, so "yes" or "TrUe" are syntax errors.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == t) return *out = true, std::string();
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == f) return *out = false, std::string();
  }
  return Sprintf("strconv.ParseBool: parsing %q: invalid syntax", text);
}

// An empty text sets a number or bool to its zero value.
std::string SetText(const Field& field, std::string_view text) {
  // Each alternative points at the record's storage, so the value is written in place. A failed
  // parse leaves that storage as it was.
  return std::visit(
      [&](auto* target) -> std::string {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *target = std::string(text);
          return {};
        } else if constexpr (std::is_same_v<T, int64_t>) {
          return text.empty() ? (*target = 0, std::string()) : ParseInt(text, target);
        } else if constexpr (std::is_same_v<T, double>) {
          return text.empty() ? (*target = 0, std::string()) : ParseFloat(text, target);
        } else {
          return text.empty() ? (*target = false, std::string()) : ParseBool(text, target);
        }
      },
      field.target);
}

// Key/value pairs in order; the first value of a key counts.
std::string MapValues(const std::vector<Header>& values, const Record& target) {
  // Fields drive the loop, so keys no field names are ignored, and the break keeps the first
  // matching pair. With form body pairs ahead of query pairs, a key in both takes the body's
  // value. The first conversion error ends binding.
  for (const Field& field : target.fields()) {
    for (const Header& kv : values) {
      if (kv.name != field.key) continue;
      if (std::string err = SetText(field, kv.value); !err.empty()) return err;
      break;
    }
  }
  return {};
}

// ---- fields from a typed tree (JSON, MessagePack, TOML) ------------------

const char* KindName(const Json& v) {
  if (v.is_string() || v.is_binary()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

const char* TypeName(const Field& field) {
  // This relies on the variant's alternatives being ordered string, int64, double, bool, the order
  // SetText and SetTyped handle. The name only feeds error texts.
  switch (field.target.index()) {
    case 0:
      return "string";
    case 1:
      return "int64";
    case 2:
      return "float64";
    default:
      return "bool";
  }
}

bool SetTyped(const Field& field, const Json& v) {
  return std::visit(
      [&](auto* target) -> bool {
        using T = std::remove_pointer_t<decltype(target)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (v.is_string()) return *target = v.get<std::string>(), true;
          if (v.is_binary()) return target->assign(v.get_binary().begin(), v.get_binary().end()), true;
          return false;
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // A JSON number is stored as unsigned, signed or float. An unsigned above INT64_MAX
          // fails, and a float such as 1.5 or even 1.0 never binds to an int64 field. A double
          // field takes all three kinds.
          if (v.is_number_unsigned()) {
            if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
            return *target = static_cast<int64_t>(v.get<uint64_t>()), true;
          }
          if (v.is_number_integer()) return *target = v.get<int64_t>(), true;
          return false;
        } else if constexpr (std::is_same_v<T, double>) {
          if (v.is_number()) return *target = v.get<double>(), true;
          return false;
        } else {
          if (v.is_boolean()) return *target = v.get<bool>(), true;
          return false;
        }
      },
      field.target);
}

// Object members in their order onto the fields: the exact key first, else
// the key in any letter case; null leaves a field alone. Type errors do not
// stop the others; the first one is returned.
std::string MapTree(const Json& root, const Record& target, std::string_view format) {
  // A top-level null binds nothing and succeeds. Arrays and scalars at the top are refused
  // outright.
  if (root.is_null()) return {};
  if (!root.is_object()) return Sprintf("%s: cannot unmarshal %s into a flat record", format, KindName(root));
  std::string first_error;
  // Members are visited in document order, and a later one overwrites an earlier one on the same
  // field. {"name":"a","Name":"b"} leaves "b" in a field keyed "name", since the first member
  // matches exactly and the second by case folding.
  for (const auto& [key, value] : root.items()) {
    const Field* match = nullptr;
    for (const Field& f : target.fields()) {
      if (f.key == key) {
        match = &f;
        break;
      }
    }
    if (match == nullptr) {
      for (const Field& f : target.fields()) {
        if (EqualFold(f.key, key)) {
          match = &f;
          break;
        }
      }
    }
    if (match == nullptr || value.is_null()) continue;
    // A mismatched member leaves its field unchanged, and later members still bind.
    if (!SetTyped(*match, value) && first_error.empty()) {
      first_error = Sprintf("%s: cannot unmarshal %s into field %s of type %s", format, KindName(value), key,
                            TypeName(*match));
    }
  }
  return first_error;
}

bool Blank(std::string_view body) { return TrimSpace(body).empty(); }

std::string BindJson(const Context& c, const Record& target) {
  // A body of only white space reports "EOF" rather than a parse error.
  if (Blank(c.Body())) return "EOF";
  Json root;
  try {
    std::istringstream in(c.Body());
    in >> root;  // reads one value, as a stream decoder does
  } catch (const Json::exception& e) {
    return Sprintf("json: %s", e.what());
  }
  return MapTree(root, target, "json");
}

std::string BindMsgPack(const Context& c, const Record& target) {
  // MessagePack is binary, so only a truly empty body counts as "EOF". Non-strict parsing lets
  // bytes after the first value go unread.
  if (c.Body().empty()) return "EOF";
  Json root;
  try {
    root = Json::from_msgpack(c.Body(), /*strict=*/false);
  } catch (const Json::exception& e) {
    return Sprintf("msgpack: %s", e.what());
  }
  return MapTree(root, target, "msgpack");
}

Json TomlToJson(const toml::node& node) {
  // Tables become objects and arrays become arrays, recursively, so MapTree applies the same kind
  // checks as for JSON. A nested table only causes a kind error on its field.
  if (const auto* t = node.as_table()) {
    Json out = Json::object();
    for (const auto& [k, v] : *t) out[std::string(k.str())] = TomlToJson(v);
    return out;
  }
  if (const auto* a = node.as_array()) {
    Json out = Json::array();
    for (const auto& v : *a) out.push_back(TomlToJson(v));
    return out;
  }
  if (const auto* s = node.as_string()) return s->get();
  if (const auto* i = node.as_integer()) return i->get();
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* b = node.as_boolean()) return b->get();
  std::ostringstream text;  // dates and times bind as their text
  node.visit([&](const auto& v) { text << v; });
  return text.str();
}

std::string BindToml(const Context& c, const Record& target) {
  toml::table table;
  try {
    // There is no EOF check here: an empty body parses to an empty table and binds nothing,
    // without error.
    table = toml::parse(c.Body());
  } catch (const toml::parse_error& e) {
    return Sprintf("toml: %s (line %d, column %d)", std::string(e.description()), e.source().begin.line,
                   e.source().begin.column);
  }
  return MapTree(TomlToJson(table), target, "toml");
}

// ---- YAML ----------------------------------------------------------------

std::string BindYaml(const Context& c, const Record& target) {
  if (Blank(c.Body())) return "EOF";
  YAML::Node root;
  try {
    root = YAML::Load(c.Body());
  } catch (const YAML::ParserException& e) {
    return Sprintf("yaml: line %d: %s", e.mark.line + 1, e.msg);
  } catch (const YAML::Exception& e) {
    return Sprintf("yaml: %s", e.what());
  }
  if (!root.IsDefined() || root.IsNull()) return {};
  if (!root.IsMap())
    return Sprintf("yaml: line %d: cannot unmarshal into a flat record", root.Mark().line + 1);
  std::vector<std::string> errors;
  for (const Field& field : target.fields()) {
    // Lookup is by exact key, with no case-folding fallback as in MapTree. A missing key yields an
    // undefined node and leaves the field alone.
    const YAML::Node node = root[std::string(field.key)];
    if (!node.IsDefined() || node.IsNull()) continue;
    // A quoted scalar is text and binds only to a text field.
    const bool quoted = node.Tag() == "!";
    const bool ok = std::visit(
        [&](auto* out) -> bool {
          using T = std::remove_pointer_t<decltype(out)>;
          if (!node.IsScalar()) return false;
          if constexpr (std::is_same_v<T, std::string>) {
            *out = node.Scalar();
            return true;
          } else {
            if (quoted) return false;
            // The conversion throws on a scalar that is not a valid T, such as "abc" for an int64
            // field. The throw becomes a collected error.
            try {
              *out = node.as<T>();
              return true;
            } catch (const YAML::Exception&) {
              return false;
            }
          }
        },
        field.target);
    // Errors are collected for all fields rather than stopping at the first, and each names its
    // line counted from 1.
    if (!ok) {
      errors.push_back(Sprintf("line %d: cannot unmarshal %q into field %s of type %s", node.Mark().line + 1,
                               node.IsScalar() ? node.Scalar() : std::string("a collection"), field.key,
                               TypeName(field)));
    }
  }
  if (errors.empty()) return {};
  std::string text = "yaml: unmarshal errors:";
  for (const auto& e : errors) text += "\n  " + e;
  return text;
}

// ---- XML -----------------------------------------------------------------

// Child elements of the root element bind by their names; a field takes the
// element's own character data. Numbers and bools are read without the
// surrounding white space.
std::string BindXml(const Context& c, const Record& target) {
  // parse_ws_pcdata_single keeps white-space-only text when it is an element's only child, so a
  // string field can receive "  ".
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(c.Body().data(), c.Body().size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!parsed) {
    // A body with no element, empty or holding only a declaration, reports "EOF".
    if (parsed.status == pugi::status_no_document_element) return "EOF";
    return Sprintf("XML syntax error at offset %d: %s", parsed.offset, parsed.description());
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) return "EOF";
  // Only direct children of the root element are read. A later child with the same name overwrites
  // an earlier one, and every field with that key is set because the inner loop does not stop at a
  // match.
  for (const pugi::xml_node& child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    for (const Field& field : target.fields()) {
      if (field.key != child.name()) continue;
      std::string text;
      // Text of nested elements is not included: <a>1<b>2</b>3</a> gives "13".
      for (const pugi::xml_node& part : child.children()) {
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata) text += part.value();
      }
      const std::string_view value =
          std::holds_alternative<std::string*>(field.target) ? std::string_view(text) : TrimSpace(text);
      if (std::string err = SetText(field, value); !err.empty()) return err;
    }
  }
  return {};
}

// ---- multipart -----------------------------------------------------------

// Parameters of a header value such as `form-data; name="a"; filename="b"`.
std::vector<Header> HeaderParams(std::string_view value) {
  std::vector<Header> params;
  // Parameters start after the first ';'. The value before it, such as form-data, is skipped, and
  // a value with no ';' has no parameters.
  size_t i = value.find(';');
  if (i == std::string_view::npos) return params;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ';' || value[i] == ' ' || value[i] == '\t')) ++i;
    const size_t key_start = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
    // Keys are lowercased so lookups of "name" or "boundary" match any spelling. A key with no '='
    // gets an empty value.
    Header param{util::AsciiLower(TrimSpace(value.substr(key_start, i - key_start))), {}};
    if (i < value.size() && value[i] == '=') {
      ++i;
      if (i < value.size() && value[i] == '"') {
        // A quoted value runs to the next unescaped quote, and a backslash takes the following
        // character literally.
        for (++i; i < value.size() && value[i] != '"'; ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          param.value.push_back(value[i]);
        }
        ++i;
      } else {
        const size_t v_start = i;
        while (i < value.size() && value[i] != ';') ++i;
        param.value = std::string(TrimSpace(value.substr(v_start, i - v_start)));
      }
    }
    if (!param.name.empty()) params.push_back(std::move(param));
  }
  return params;
}

const Header* FindParam(const std::vector<Header>& params, std::string_view name) {
  for (const Header& p : params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Position of the next delimiter that starts a line, at or after `from`.
size_t FindDelimiter(std::string_view body, std::string_view delim, size_t from) {
  for (size_t i = body.find(delim, from); i != std::string_view::npos; i = body.find(delim, i + 1)) {
    // Only a delimiter at the body's start or right after a line feed counts, so mid-line
    // occurrences of the boundary text are skipped.
    if (i == 0 || body[i - 1] == '\n') return i;
  }
  return std::string_view::npos;
}

// Text values of a multipart/form-data body in their order; file parts are
// left out.
std::string ParseMultipart(const Context& c, std::vector<Header>* values) {
  // The parameters must outlive the pointer FindParam returns into them.
  const std::vector<Header> content_type = HeaderParams(c.GetHeader("Content-Type"));
  const Header* boundary_param = FindParam(content_type, "boundary");
  if (boundary_param == nullptr || boundary_param->value.empty()) {
    return "no multipart boundary param in Content-Type";
  }
  const std::string boundary = boundary_param->value;
  const std::string_view body = c.Body();
  const std::string delim = "--" + boundary;
  const std::string bad = "multipart: malformed body";

  size_t pos = FindDelimiter(body, delim, 0);
  if (pos == std::string_view::npos) return bad;
  for (;;) {
    const size_t after = pos + delim.size();
    // "--" right after a delimiter closes the body. The loop ends only by returning, so a body
    // that never closes fails as malformed.
    if (body.compare(after, 2, "--") == 0) return {};  // closing delimiter
    // The rest of the delimiter's line is skipped, and the part begins on the next line.
    const size_t line_end = body.find('\n', after);
    if (line_end == std::string_view::npos) return bad;
    const size_t next = FindDelimiter(body, delim, line_end + 1);
    if (next == std::string_view::npos) return bad;
    std::string_view part = body.substr(line_end + 1, next - line_end - 1);
    // The line break before a delimiter belongs to the delimiter.
    if (!part.empty() && part.back() == '\n') part.remove_suffix(1);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);

    std::string_view headers, content;
    if (part.starts_with("\r\n") || part.starts_with("\n")) {
      content = part.substr(part.find('\n') + 1);
    } else {
      const size_t crlf = part.find("\r\n\r\n");
      const size_t lf = part.find("\n\n");
      if (crlf == std::string_view::npos && lf == std::string_view::npos) return bad;
      // Headers end at whichever blank line comes first, of either style. With an LF pair at
      // offset 10 and a CRLF pair at 30, the LF pair wins and the content starts at 12.
      const bool use_lf = crlf == std::string_view::npos || (lf != std::string_view::npos && lf < crlf);
      headers = part.substr(0, use_lf ? lf : crlf);
      content = part.substr(use_lf ? lf + 2 : crlf + 4);
    }
    std::string disposition;
    while (!headers.empty()) {
      const size_t nl = headers.find('\n');
      const std::string_view line = TrimSpace(headers.substr(0, nl));
      headers = nl == std::string_view::npos ? std::string_view() : headers.substr(nl + 1);
      const size_t colon = line.find(':');
      if (colon != std::string_view::npos &&
          EqualFold(TrimSpace(line.substr(0, colon)), "Content-Disposition")) {
        disposition = std::string(TrimSpace(line.substr(colon + 1)));
      }
    }
    const std::vector<Header> params = HeaderParams(disposition);
    const Header* name = FindParam(params, "name");
    // Only parts with a non-empty name and no filename parameter become values, in body order. A
    // part carrying filename, even an empty one, is dropped.
    if (name != nullptr && !name->value.empty() && FindParam(params, "filename") == nullptr) {
      values->push_back({name->value, std::string(content)});
    }
    pos = next;
  }
}

// ---- form (query and url-encoded body) -----------------------------------

std::string BindForm(const Context& c, const Record& target) {
  std::vector<Header> values;
  std::string err;
  const std::string& m = c.Method();
  // A url-encoded body is read only for these methods, and its media type is compared trimmed and
  // case-insensitively.
  if (m == "POST" || m == "PUT" || m == "PATCH") {
    const std::string ct = c.GetHeader("Content-Type");
    if (util::AsciiLower(TrimSpace(ct.substr(0, ct.find(';')))) == "application/x-www-form-urlencoded") {
      err = ParseQuery(c.Body(), &values);
    }
  }
  // The query is always parsed and appended after the body pairs. If the body had an error, that
  // error is the one returned.
  if (std::string q = ParseQuery(c.RawQuery(), &values); err.empty()) err = q;
  if (!err.empty()) return err;
  return MapValues(values, target);
}

}  // namespace

std::string BindRequest(const Context& c, const Record& target) {
  const std::string ct = ContentType(c);
  const bool get = c.Method() == "GET";
  const bool proto = !get && ct == "application/x-protobuf";
  if (proto) {
    if (target.message() == nullptr) return "protobuf binding needs a protocol-buffer message";
    if (!target.message()->ParseFromString(c.Body())) return "proto: cannot parse invalid wire-format data";
    return {};
  }
  // A protocol-buffer target is refused for every other type, GET requests included.
  if (target.message() != nullptr) return "binding a protocol-buffer message needs application/x-protobuf";

  // A GET binds only the query, whatever its Content-Type.
  if (get) return BindForm(c, target);
  if (ct == "application/json") return BindJson(c, target);
  if (ct == "application/xml" || ct == "text/xml") return BindXml(c, target);
  if (ct == "application/msgpack" || ct == "application/x-msgpack") return BindMsgPack(c, target);
  if (ct == "application/yaml" || ct == "application/x-yaml") return BindYaml(c, target);
  if (ct == "application/toml") return BindToml(c, target);
  if (ct == "multipart/form-data") {
    std::vector<Header> values;
    if (std::string err = ParseMultipart(c, &values); !err.empty()) return err;
    return MapValues(values, target);
  }
  // Any other or missing Content-Type falls back to form binding, which reads the body only when
  // it is url-encoded.
  return BindForm(c, target);
}

}  // namespace teleop::http
