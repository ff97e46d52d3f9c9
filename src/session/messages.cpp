/*
 * Decodes page requests from JSON and writes page replies as JSON by hand. Decoding first rejects
 * over-deep nesting with a bracket count, then parses with nlohmann, then matches top-level keys
 * without regard to case, recording only the first type error. Encoding writes fields in a fixed
 * order, with its own string escaping and float text. Embedded protocol messages leave out zero
 * fields, and a non-finite float makes the whole reply unwritable.
 */
#include "session/messages.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "session/state.h"

namespace teleop::session {
namespace {

using Json = nlohmann::ordered_json;

// Only ASCII capitals in key are folded, so name must be lower case: "CMD" matches "cmd", but
// "cmd" never matches "Cmd".
bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// The kind word for error texts. A float names its value, so 1.5 gives "number 1.5", while
// integers of either sign give plain "number".
std::string JsonKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "object";
    case Json::value_t::number_float:
      return "number " + v.dump();
    default:
      return "number";
  }
}

// Decoding goes on after a type error, as far as it can; the first error is
// the one reported.
class Decoder {
 public:
  // Null leaves *out untouched, and so does a non-string, which also records a failure.
  void String(const Json& v, std::string_view field, std::string* out) {
    if (v.is_null()) return;
    if (!v.is_string()) return Fail(v, field, "string");
    *out = v.get<std::string>();
  }

  // Integers are range-checked before conversion. An unsigned 3000000000 fails, and so do signed
  // values outside int32. Floats fail even when whole, as 2.0 does, because is_number_integer is
  // false for them.
  void Int32(const Json& v, std::string_view field, int32_t* out) {
    if (v.is_null()) return;
    if (v.is_number_integer()) {
      bool fits = false;
      if (v.is_number_unsigned()) {
        fits = v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
      } else {
        const int64_t n = v.get<int64_t>();
        fits = n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
      }
      if (fits) {
        *out = static_cast<int32_t>(v.get<int64_t>());
        return;
      }
    }
    Fail(v, field, "int32");
  }

  void Jog(const Json& v, JogMove* out) {
    if (v.is_null()) return;
    if (!v.is_object()) return Fail(v, "Req.jog_move", "JogMove");
    // Each object key is compared with every entry. Keys such as "Joint1" and "joint1" both write
    // joint1, and the later one in document order wins.
    static constexpr struct {
      const char* key;
      int32_t JogMove::*field;
    } kFields[] = {{"joint1", &JogMove::joint1}, {"joint2", &JogMove::joint2}, {"joint3", &JogMove::joint3},
                   {"joint4", &JogMove::joint4}, {"joint5", &JogMove::joint5}, {"joint6", &JogMove::joint6},
                   {"x", &JogMove::x},           {"y", &JogMove::y},           {"z", &JogMove::z},
                   {"type", &JogMove::type}};
    for (const auto& [key, val] : v.items()) {
      for (const auto& f : kFields) {
        // The error path uses the table's lower-case key, not the key as sent.
        if (KeyIs(key, f.key)) Int32(val, std::string("JogMove.jog_move.") + f.key, &(out->*f.field));
      }
    }
  }

  const std::string& error() const { return error_; }

 private:
  // Only the first failure is kept, so a bad cmd followed by a bad joint1 reports cmd.
  void Fail(const Json& v, std::string_view field, std::string_view type) {
    if (error_.empty()) {
      error_ = "json: cannot unmarshal " + JsonKind(v) + " into field " + std::string(field) + " of type " +
               std::string(type);
    }
  }

  std::string error_;
};

void AppendHex4(std::string& out, unsigned v) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i, unsigned* rune) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  size_t n = 0;
  unsigned r = 0, min = 0;
  // The lead byte sets the length and the smallest code point that length may encode, which
  // rejects overlong forms. 0xC0, 0xC1 and bytes from 0xF5 up never start a sequence.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, r = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, r = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, r = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s counts as invalid.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    r = (r << 6) | (b(i + k) & 0x3F);
  }
  // Surrogates and values above U+10FFFF are refused: ED A0 80 decodes to 0xD800 and returns 0.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0;
  *rune = r;
  return n;
}

// JSON string as the page's peers expect it from this service: HTML-sensitive
// characters and the two line separators escaped, bad UTF-8 as U+FFFD.
void AppendString(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          AppendHex4(out, c);
          break;
        default:
          if (c < 0x20) {
            AppendHex4(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    unsigned rune = 0;
    const size_t n = Utf8Length(s, i, &rune);
    // Only the bad lead byte is replaced. The bytes after it are examined again one by one, so
    // each stray continuation byte also becomes one U+FFFD.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
    } else if (rune == 0x2028 || rune == 0x2029) {
      AppendHex4(out, rune);
      i += n;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
}

// Shortest text that reads back as the same double: plain decimals between
// 1e-6 and 1e21, exponent form outside ("1e-7", "1e+21").
bool AppendFloat(std::string& out, double v, std::string* error) {
  if (!std::isfinite(v)) {
    if (error != nullptr) {
      *error = std::string("json: unsupported value: ") + (std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    }
    return false;
  }
  char buf[64];
  const double a = std::fabs(v);
  // to_chars without a precision gives the shortest text that reads back exactly, such as "0.1".
  // Zero is kept out of exponent form and writes "0".
  const bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res =
      std::to_chars(buf, buf + sizeof buf, v, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buf, res.ptr);
  const size_t n = text.size();
  // Scientific output pads the exponent to two digits. Only a negative single-digit exponent loses
  // its zero; "1e+21" is left as it is.
  if (exp && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);  // "e-07" -> "e-7"
  }
  out += text;
  return true;
}

// An absent list writes null and an empty one writes []. The first non-finite element stops
// writing, and EncodeRsp then discards the partial text.
bool AppendFloats(std::string& out, const std::optional<std::vector<double>>& list, std::string* error) {
  if (!list) {
    out += "null";
    return true;
  }
  out += '[';
  for (size_t i = 0; i < list->size(); ++i) {
    if (i > 0) out += ',';
    if (!AppendFloat(out, (*list)[i], error)) return false;
  }
  out += ']';
  return true;
}

// Embedded protocol messages: declared field names, zero fields left out.
class ObjectWriter {
 public:
  // The brace is opened here and closed only by Close. When a Float fails, the caller returns
  // without closing, and EncodeRsp drops the whole text.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  void Close() { out_ += '}'; }

  void Int(std::string_view key, long long v) {
    if (v == 0) return;
    Key(key);
    out_ += std::to_string(v);
  }
  void Uint(std::string_view key, unsigned long long v) {
    if (v == 0) return;
    Key(key);
    out_ += std::to_string(v);
  }
  void Bool(std::string_view key, bool v) {
    if (!v) return;
    Key(key);
    out_ += "true";
  }
  void Str(std::string_view key, std::string_view v) {
    if (v.empty()) return;
    Key(key);
    AppendString(out_, v);
  }
  bool Float(std::string_view key, double v, std::string* error) {
    if (v == 0) return true;
    Key(key);
    return AppendFloat(out_, v, error);
  }

 private:
  // A comma goes before every key except the first, so a message whose fields are all zero writes
  // {}.
  void Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendString(out_, key);
    out_ += ':';
  }

  std::string& out_;
  bool first_ = true;
};

void AppendSlaveArmState(std::string& out, const arm_control::SlaveArmState& m) {
  ObjectWriter w(out);
  w.Int("time_sec", m.time_sec());
  w.Bool("lock", m.lock());
  w.Uint("model", m.model());
  w.Close();
}

void AppendAbnormalMessage(std::string& out, const arm_control::AbnormalMessage& m) {
  ObjectWriter w(out);
  w.Int("abnormal_state", m.abnormal_state());
  w.Str("error_code", m.error_code());
  w.Str("error_massage", m.error_massage());
  w.Close();
}

bool AppendForceControl(std::string& out, const arm_control::ForceControl& m, std::string* error) {
  ObjectWriter w(out);
  w.Int("time_sec", m.time_sec());
  // Evaluation stops at the first failing float, and the object is not closed.
  if (!w.Float("x", m.x(), error) || !w.Float("y", m.y(), error) || !w.Float("z", m.z(), error) ||
      !w.Float("force", m.force(), error)) {
    return false;
  }
  w.Close();
  return true;
}

// Task state, power and feedback keep their defaults; only the server state, main-arm id and
// abnormal message carry values.
Rsp ErrorReply(const SharedState& state, arm_control::ControlState server_state, std::string_view code,
               std::string_view text) {
  Rsp rsp;
  rsp.data.server_state = server_state;
  rsp.data.main_arm_id = state.mainArmId.Get();
  arm_control::AbnormalMessage abnormal;
  abnormal.set_error_code(std::string(code));
  abnormal.set_error_massage(std::string(text));
  rsp.data.abnormal_message = std::move(abnormal);
  return rsp;
}

arm_control::ControlState LatestServerState(const SharedState& state) {
  const auto sd = state.stateDataInfo.Load();
  // Without stored state data, the reply reports unknow_control_state.
  return sd ? sd->server_state() : arm_control::unknow_control_state;
}

// A page message is two levels deep; unknown keys may hold more, but a tree
// this deep is only an attempt to make the decoder build a huge one.
constexpr int kMaxReqDepth = 64;

// Whether arrays and objects nest deeper than `limit`, counted without
// building anything (brackets inside strings do not count).
bool NestedDeeperThan(std::string_view text, int limit) {
  // A backslash inside a string skips the next character, so "\"[" counts no bracket. The scan
  // returns as soon as a bracket passes limit: 65 leading '[' with limit 64 returns true.
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string DecodeReq(std::string_view text, Req* req) {
  if (NestedDeeperThan(text, kMaxReqDepth)) return "json: exceeded max depth";
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {  // also a number too large for a double
    return e.what();
  }
  // A literal null document decodes successfully and leaves *req unchanged.
  if (doc.is_null()) return "";
  Decoder d;
  if (!doc.is_object()) {
    // Here every number, float or not, is named plain "number": 1.5 gives "json: cannot unmarshal
    // number into value of type Req".
    const std::string kind = doc.is_number() ? "number" : JsonKind(doc);
    return "json: cannot unmarshal " + kind + " into value of type Req";
  }
  // Keys are visited in document order, so a later matching key overwrites an earlier one.
  for (const auto& [key, val] : doc.items()) {
    if (KeyIs(key, "cmd")) {
      d.String(val, "Req.cmd", &req->cmd);
    } else if (KeyIs(key, "auto_task_type")) {
      d.String(val, "Req.auto_task_type", &req->auto_task_type);
    } else if (KeyIs(key, "jog_move")) {
      d.Jog(val, &req->jog_move);
    }
  }
  return d.error();
}

// Top-level and feedback fields are always written in a fixed order, with null when absent. On a
// non-finite float the result is empty, and *error is set when it is given.
std::string EncodeRsp(const Rsp& rsp, std::string* error) {
  const Data& d = rsp.data;
  std::string out = "{\"data\":{\"server_state\":";
  out += std::to_string(static_cast<int>(d.server_state));
  out += ",\"task_state\":";
  out += std::to_string(static_cast<int>(d.task_state));
  out += ",\"enable_power\":";
  out += d.enable_power ? "true" : "false";
  out += ",\"main_arm_id\":";
  AppendString(out, d.main_arm_id);
  out += ",\"slave_arm_state\":";
  if (d.slave_arm_state) {
    AppendSlaveArmState(out, *d.slave_arm_state);
  } else {
    out += "null";
  }
  out += ",\"feed_back_data\":{\"position_diff\":";
  if (!AppendFloats(out, d.feed_back_data.position_diff, error)) return "";
  out += ",\"force_control\":";
  if (d.feed_back_data.force_control) {
    if (!AppendForceControl(out, *d.feed_back_data.force_control, error)) return "";
  } else {
    out += "null";
  }
  out += ",\"joint_angle_diff\":";
  if (!AppendFloats(out, d.feed_back_data.joint_angle_diff, error)) return "";
  out += "},\"abnormal_message\":";
  if (d.abnormal_message) {
    AppendAbnormalMessage(out, *d.abnormal_message);
  } else {
    out += "null";
  }
  out += ",\"is_force_feedback_open\":";
  out += d.is_force_feedback_open ? "true" : "false";
  out += "}}\n";
  return out;
}

Rsp rspErrorWithCode(const SharedState& state, ErrorCode code, std::string_view text) {
  return ErrorReply(state, LatestServerState(state), std::to_string(code), text);
}

Rsp rspErrorWithCode(const SharedState& state, std::string_view code, std::string_view text) {
  return ErrorReply(state, LatestServerState(state), code, text);
}

// Unlike the coded forms, the server state is always unknow_control_state and the code is empty.
Rsp rspError(const SharedState& state, std::string_view text) {
  return ErrorReply(state, arm_control::unknow_control_state, "", text);
}

}  // namespace teleop::session

namespace teleop {

// The log text of a request: cmd, task type, then the ten jog fields in declaration order inside
// braces.
std::string FmtConv<session::Req>::Text(const session::Req& req) {
  const auto& j = req.jog_move;
  return Sprintf("{%s %s {%d %d %d %d %d %d %d %d %d %d}}", req.cmd, req.auto_task_type, j.joint1, j.joint2,
                 j.joint3, j.joint4, j.joint5, j.joint6, j.x, j.y, j.z, j.type);
}

}  // namespace teleop
