#pragma once

// Binding request parameters to a record, chosen by method and content type:
//   GET (any content type)                 query parameters
//   application/json                       JSON body
//   application/xml, text/xml              XML body (child elements of the root)
//   application/x-protobuf                 protocol-buffer body (message target)
//   application/msgpack, -x-msgpack        MessagePack body
//   application/yaml, application/x-yaml   YAML body
//   application/toml                       TOML body
//   multipart/form-data                    multipart form values
//   anything else                          url-encoded form body, then the query
// A key that is missing leaves its field alone. For keys given several times
// in a query or form the first value counts.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/context.h"

namespace google::protobuf {
class Message;
}

namespace teleop::http {

// One field of a flat record: its key and where its value goes.
struct Field {
  std::string_view key;
  std::variant<std::string*, int64_t*, double*, bool*> target;
};

// What a request binds into: a flat record or a protocol-buffer message.
class Record {
 public:
  Record(std::initializer_list<Field> fields) : fields_(fields) {}
  Record(std::vector<Field> fields) : fields_(std::move(fields)) {}
  Record(google::protobuf::Message& message) : message_(&message) {}

  const std::vector<Field>& fields() const { return fields_; }
  google::protobuf::Message* message() const { return message_; }

 private:
  std::vector<Field> fields_;
  google::protobuf::Message* message_ = nullptr;
};

// Fills the record from the request; returns the binding's error text, empty
// on success. No validation beyond the types of the fields.
std::string BindRequest(const Context& c, const Record& target);

}  // namespace teleop::http
