#pragma once

// The JSON form of TargetInfo: an object of texts, "code" by its status-code
// name ("NOT_IMPLEMENTED" for 12), "message" and "target" when not empty.

#include <string>
#include <string_view>

#include "rpc/errdetails/error_details.pb.h"

namespace teleop::rpc {

std::string MarshalJSON(const querykit::rpc::TargetInfo& info);

// Gives the decoding error (the message unchanged) or "". An absent or empty
// code reads as 0, an unknown name as 2 (UNKNOWN); names in any letter case.
std::string UnmarshalJSON(std::string_view data, querykit::rpc::TargetInfo* info);

}  // namespace teleop::rpc
