/*
 * Parses one request into the form the router and handlers read, and collects the answer they
 * build. The constructor splits the target into a percent-decoded path and a raw query. Header
 * lookups ignore letter case, and response header names are stored canonicalised. Once a status is
 * written, by WriteHeader or implicitly by the first Write, later header changes are dropped, so
 * headers must be set before any body. Upgrade defers to whatever upgrader the server installed.
 */
#include "http/context.h"

#include "log/format.h"
#include "util/text.h"

namespace teleop::http {
namespace {

using util::EqualFold;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; '+' becomes a blank only in a query.
bool Unescape(std::string_view in, bool query, std::string* out, std::string* error) {
  // The output is cleared first, so on failure it holds only what decoded before the bad escape.
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      // A '%' needs two hex digits after it: "%4" at the end or "%zz" fail, and the error quotes
      // up to three characters from the '%'.
      if (i + 2 >= in.size() || HexValue(in[i + 1]) < 0 || HexValue(in[i + 2]) < 0) {
        if (error != nullptr) *error = Sprintf("invalid URL escape %q", in.substr(i, 3));
        return false;
      }
      // The digits combine high then low: "%41" gives 4*16+1 = 65, an 'A'. The index then skips
      // both digits.
      out->push_back(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
      i += 2;
    } else if (c == '+' && query) {
      out->push_back(' ');
    } else {
      out->push_back(c);
    }
  }
  return true;
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  for (char c : name) {
    // Any character outside the header token set, such as a blank or ':', leaves the whole name
    // unchanged.
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return std::string(name);  // not a valid name: left as it is
  }
  std::string out(name);
  // Letters are uppercased at the start and after each '-', and lowercased elsewhere:
  // "content-md5" becomes "Content-Md5".
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

bool QueryUnescape(std::string_view in, std::string* out, std::string* error) {
  return Unescape(in, true, out, error);
}

std::string ParseQuery(std::string_view query, std::vector<Header>* values) {
  std::string first_error;
  // A bad pair is skipped and the loop continues. So "a=1&b&c=%zz&d=x;y" yields a=1 and b with an
  // empty value, skips c and d, and returns c's escape error because it came first.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (first_error.empty()) first_error = "invalid semicolon separator in query";
      continue;
    }
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    const std::string_view raw_key = pair.substr(0, eq);
    const std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string key, value, error;
    if (!QueryUnescape(raw_key, &key, &error) || !QueryUnescape(raw_value, &value, &error)) {
      if (first_error.empty()) first_error = error;
      continue;
    }
    values->push_back({std::move(key), std::move(value)});
  }
  return first_error;
}

Context::Context(std::string method, std::string_view target, std::vector<Header> headers, std::string body,
                 std::string remote_addr)
    : method_(std::move(method)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      remote_addr_(std::move(remote_addr)) {
  // An absolute target ("https://host/path") names the path after its authority.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && EqualFold(target.substr(0, scheme.size()), scheme)) {
      const size_t slash = target.find('/', scheme.size());
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      break;
    }
  }
  const size_t q = target.find('?');
  const std::string_view raw_path = target.substr(0, q);
  // The query stays undecoded. Only the path is decoded, and there '+' stays a '+'.
  if (q != std::string_view::npos) raw_query_ = std::string(target.substr(q + 1));
  path_valid_ = Unescape(raw_path, false, &path_, nullptr);
}

std::string Context::GetHeader(std::string_view name) const {
  for (const auto& h : headers_) {
    if (EqualFold(h.name, name)) return h.value;
  }
  return {};
}

void Context::SetHeader(std::string_view name, std::string_view value) {
  if (written_) return;
  std::string key = CanonicalHeaderKey(name);
  // Every entry with the name in any letter case is removed and the new one appended, so a
  // replaced header moves to the end.
  std::erase_if(response_headers_, [&](const Header& h) { return EqualFold(h.name, key); });
  response_headers_.push_back({std::move(key), std::string(value)});
}

void Context::AddHeader(std::string_view name, std::string_view value) {
  if (written_) return;
  response_headers_.push_back({CanonicalHeaderKey(name), std::string(value)});
}

bool Context::HasResponseHeader(std::string_view name) const {
  for (const auto& h : response_headers_) {
    if (EqualFold(h.name, name)) return true;
  }
  return false;
}

void Context::WriteHeader(int status) {
  if (written_) return;
  status_ = status;
  written_ = true;
}

void Context::Write(std::string_view data) {
  // The first Write fixes the status at 200. From then on SetHeader, AddHeader and WriteHeader
  // have no effect.
  if (!written_) WriteHeader(200);
  response_body_.append(data);
}

Context::UpgradeResult Context::Upgrade() {
  if (!upgrader_) return {nullptr, "websocket: the request has no connection to upgrade"};
  return upgrader_(*this);
}

}  // namespace teleop::http
