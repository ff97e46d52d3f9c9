// Request binding: the first byte picks the method and content type, the
// rest is "<target>\n<body>".
#include <google/protobuf/struct.pb.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "http/context.h"
#include "http/request.h"

using namespace teleop::http;

namespace {

// Entry 0 is empty, which means no Content-Type header; there are 12 entries.
constexpr const char* kTypes[] = {"",
                                  "application/json",
                                  "application/xml",
                                  "text/xml",
                                  "application/x-protobuf",
                                  "application/msgpack",
                                  "application/x-msgpack",
                                  "application/yaml",
                                  "application/x-yaml",
                                  "application/toml",
                                  "multipart/form-data; boundary=b",
                                  "application/x-www-form-urlencoded"};

}  // namespace

// An empty input returns at once, because data[0] is needed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The top bit picks the method: set gives GET.
  const std::string method = data[0] & 0x80 ? "GET" : "POST";
  // The low seven bits modulo 12 pick the type; byte 0x85 gives GET with index 5,
  // "application/msgpack".
  const char* type = kTypes[(data[0] & 0x7f) % std::size(kTypes)];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  // Without a newline the whole rest is the target and the body is empty.
  const std::string_view target = nl == std::string_view::npos ? rest : rest.substr(0, nl);
  const std::string body(nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1));
  std::vector<Header> headers;
  if (*type) headers.push_back({"Content-Type", type});
  Context c(method, target, headers, body);

  std::string s;
  int64_t n = 0;
  double f = 0;
  bool b = false;
  // The results are ignored: each input simply runs through both binding paths, the named typed
  // fields first and then a Struct.
  BindRequest(c, {{"s", &s}, {"n", &n}, {"f", &f}, {"b", &b}});
  google::protobuf::Struct message;
  BindRequest(c, message);
  // libFuzzer expects 0 from every run.
  return 0;
}
