/*
 * Keeps selected field paths as a tree of maps keyed by path element; each Field holds its name
 * and a map of sub-fields. Paths are split into elements by SplitPath and walked down from the
 * selection's top map. Add creates missing nodes along the way. Delete and Get walk to the parent
 * map with Parent, then act on the last element. AllFieldStrings and GoString flatten the leaves
 * back into dotted strings.
 */
#include "query/field_selection.h"

#include <type_traits>

#include "util/utf8.h"

namespace teleop::query {

using querykit::api::Field;
using querykit::api::FieldSelection;
using FieldMap = google::protobuf::Map<std::string, Field>;

std::vector<std::string> SplitPath(std::string_view path, Delimiter delimiter) {
  const std::string_view delim = delimiter.value_or(".");
  std::vector<std::string> out;
  // With an empty delimiter, each decoded UTF-8 character becomes one element, so multi-byte
  // characters stay whole.
  if (delim.empty()) {
    while (!path.empty()) {
      const size_t n = util::DecodeUtf8(path).width;
      out.emplace_back(path.substr(0, n));
      path.remove_prefix(n);
    }
    return out;
  }
  // Trace of "a..b": the first split gives "a", the second an empty element, and the last "b" hits
  // npos and ends the loop. A path without the delimiter gives one element.
  for (;;) {
    const size_t at = path.find(delim);
    out.emplace_back(path.substr(0, at));
    if (at == std::string_view::npos) return out;
    path.remove_prefix(at + delim.size());
  }
}

namespace {

// The map holding the path's last element, nullptr when the walk leaves the
// selection before it. M is FieldMap or const FieldMap.
template <typename M>
M* Parent(M* fields, const std::vector<std::string>& elems) {
  // Every element but the last is walked; a one-element path returns the top map itself.
  for (size_t i = 0; i + 1 < elems.size(); ++i) {
    auto it = fields->find(elems[i]);
    if (it == fields->end()) return nullptr;
    // The const branch reads subs() and the other mutable_subs(), so a single template serves both
    // Get and Delete.
    if constexpr (std::is_const_v<M>) {
      fields = &it->second.subs();
    } else {
      fields = it->second.mutable_subs();
    }
  }
  return fields;
}

void CollectLeaves(const FieldMap& fields, const std::string& prefix, std::vector<std::string>* out) {
  for (const auto& [key, field] : fields) {
    // A leaf is a field without sub-fields. Its path is built from field.name(), which Add sets
    // equal to the map key.
    if (!field.subs().empty()) {
      CollectLeaves(field.subs(), prefix + field.name() + ".", out);
    } else {
      out->push_back(prefix + field.name());
    }
  }
}

}  // namespace

void Add(FieldSelection* selection, std::string_view path, Delimiter delimiter) {
  if (path.empty()) return;
  FieldMap* fields = selection->mutable_fields();
  for (const auto& elem : SplitPath(path, delimiter)) {
    // try_emplace leaves an existing field and its sub-fields unchanged; only a new field gets its
    // name set.
    auto [it, added] = fields->try_emplace(elem);
    if (added) it->second.set_name(elem);
    fields = it->second.mutable_subs();
  }
}

bool Delete(FieldSelection* selection, std::string_view path, Delimiter delimiter) {
  if (path.empty()) return false;
  const auto elems = SplitPath(path, delimiter);
  FieldMap* parent = Parent(selection->mutable_fields(), elems);
  // Erasing the element also drops every sub-field under it.
  return parent != nullptr && parent->erase(elems.back()) > 0;
}

const Field* Get(const FieldSelection& selection, std::string_view path, Delimiter delimiter) {
  if (path.empty()) return nullptr;
  const auto elems = SplitPath(path, delimiter);
  const FieldMap* parent = Parent(&selection.fields(), elems);
  if (parent == nullptr) return nullptr;
  auto it = parent->find(elems.back());
  return it == parent->end() ? nullptr : &it->second;
}

std::vector<std::string> AllFieldStrings(const FieldSelection& selection) {
  std::vector<std::string> out;
  CollectLeaves(selection.fields(), "", &out);
  return out;
}

std::string GoString(const FieldSelection& selection) {
  const auto paths = AllFieldStrings(selection);
  std::string out;
  // Trace: leaves "a.b" and "c" give "a.b,c"; an empty selection gives "".
  for (size_t i = 0; i < paths.size(); ++i) out += (i == 0 ? "" : ",") + paths[i];
  return out;
}

}  // namespace teleop::query
