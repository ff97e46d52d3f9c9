#pragma once

// Resource identifiers as text, "application/type/id", and the identifier's
// JSON and text forms built on it.

#include <google/protobuf/util/json_util.h>

#include <string>
#include <string_view>

#include "resource.pb.h"

namespace teleop::rpc {

// The non-empty parts, each trimmed of white space, joined by "/".
std::string BuildString(std::string_view application, std::string_view type, std::string_view id);

// Strips "/" from both ends and splits into at most three parts: id; type and
// id; or application, type and id (the id keeping any further "/").
querykit::rpc::Identifier ParseString(std::string_view text);

// The identifier's text as a JSON string, "null" when it is empty.
std::string MarshalJSON(const querykit::rpc::Identifier& id);

// Sets all three parts from a JSON string; input that is not one is taken with
// its double quotes stripped from both ends. "null" is the empty identifier.
// Never fails.
void UnmarshalJSON(std::string_view data, querykit::rpc::Identifier* id);

// The same forms for the message JSON encoder, whose options change nothing.
std::string MarshalJSONPB(const querykit::rpc::Identifier& id,
                          const google::protobuf::util::JsonPrintOptions&);
void UnmarshalJSONPB(std::string_view data, querykit::rpc::Identifier* id,
                     const google::protobuf::util::JsonParseOptions&);

// The text without quotes, empty when all parts are.
std::string MarshalText(const querykit::rpc::Identifier& id);

}  // namespace teleop::rpc
