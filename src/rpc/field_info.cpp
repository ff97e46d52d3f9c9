/*
 * Converts a FieldInfo, a map from field name to a list of texts, to and from a JSON object of
 * string arrays. Marshalling writes every entry. Unmarshalling checks the whole input before it
 * appends anything, so a failed read leaves the message as it was.
 */
#include "rpc/field_info.h"

#include "util/json_text.h"

namespace teleop::rpc {

void AddField(querykit::rpc::FieldInfo* info, const std::string& target, const std::string& message) {
  (*info->mutable_fields())[target].add_values(message);
}

std::string MarshalJSON(const querykit::rpc::FieldInfo& info) {
  // An nlohmann object keeps its keys sorted, so the output order does not depend on the protobuf
  // map's iteration order; an empty info gives {}.
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [field, list] : info.fields()) {
    auto& texts = out[field] = nlohmann::json::array();
    for (const auto& text : list.values()) texts.push_back(text);
  }
  return util::JsonText(out);
}

std::string UnmarshalJSON(std::string_view data, querykit::rpc::FieldInfo* info) {
  nlohmann::json in;
  if (std::string err = util::DecodeJson(data, &in); !err.empty()) return err;
  if (in.is_null()) return {};
  if (!in.is_object()) return "cannot read a " + std::string(in.type_name()) + " as FieldInfo";
  // Checked whole before anything is added.
  for (const auto& [key, list] : in.items()) {
    // A null list adds nothing, in the same way as a null document.
    if (list.is_null()) continue;
    if (!list.is_array()) return "value of \"" + key + "\" is a " + list.type_name() + ", not a list";
    for (const auto& text : list) {
      if (!text.is_string() && !text.is_null()) {
        return "an entry of \"" + key + "\" is a " + text.type_name() + ", not a string";
      }
    }
  }
  for (const auto& [key, list] : in.items()) {
    if (list.is_null()) continue;
    // A null entry is added as an empty text, so {"a":[null]} gives field a one empty text.
    for (const auto& text : list)
      AddField(info, key, text.is_null() ? std::string() : text.get<std::string>());
  }
  return {};
}

}  // namespace teleop::rpc
