#pragma once

// Error texts per request field, and their JSON form: an object from field
// name to the list of its texts.

#include <string>
#include <string_view>

#include "rpc/errfields/error_fields.pb.h"

namespace teleop::rpc {

// Appends message to the target field's texts, creating the entry if needed.
void AddField(querykit::rpc::FieldInfo* info, const std::string& target, const std::string& message);

std::string MarshalJSON(const querykit::rpc::FieldInfo& info);

// Adds every text read to what info already holds. Gives the decoding error
// (info unchanged) or "".
std::string UnmarshalJSON(std::string_view data, querykit::rpc::FieldInfo* info);

}  // namespace teleop::rpc
