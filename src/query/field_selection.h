#pragma once

// Editing a field selection by dotted paths. Every operation takes an optional
// delimiter, "." when none is given; an empty one splits the path into single
// characters.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/collection_operators.pb.h"

namespace teleop::query {

using Delimiter = std::optional<std::string_view>;

// The path's elements; consecutive delimiters give empty elements.
std::vector<std::string> SplitPath(std::string_view path, Delimiter delimiter = std::nullopt);

// Adds the path; existing fields are kept. An empty path does nothing.
void Add(querykit::api::FieldSelection* selection, std::string_view path, Delimiter delimiter = std::nullopt);

// Removes the path's last element, leaving its parents in place; false when
// the path is not in the selection.
bool Delete(querykit::api::FieldSelection* selection, std::string_view path,
            Delimiter delimiter = std::nullopt);

// The field at the path, nullptr when there is none.
const querykit::api::Field* Get(const querykit::api::FieldSelection& selection, std::string_view path,
                                Delimiter delimiter = std::nullopt);

// Every selected leaf as a dotted path of the fields' names, in no set order.
std::vector<std::string> AllFieldStrings(const querykit::api::FieldSelection& selection);

// The leaf paths joined by ",".
std::string GoString(const querykit::api::FieldSelection& selection);

}  // namespace teleop::query
