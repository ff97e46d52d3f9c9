/*
 * Looks fields up in a record and reduces what they hold to a FieldView for the conditions.
 * MessageObject scans a message's descriptor in declaration order. It maps each scalar field
 * through reflection to text, a Number or nothing. PlainRecord searches the entries built when its
 * fields were declared.
 */
#include "query/record.h"

#include <google/protobuf/descriptor.h>

namespace teleop::query {

namespace {

using google::protobuf::FieldDescriptor;

Value ScalarValue(const google::protobuf::Message& m, const FieldDescriptor* f) {
  const auto* r = m.GetReflection();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      // Bytes share the string C++ type, so the declared type is needed to tell them apart.
      if (f->type() == FieldDescriptor::TYPE_BYTES) return {};
      return r->GetString(m, f);
    case FieldDescriptor::CPPTYPE_INT32:
      return Number{static_cast<double>(r->GetInt32(m, f))};
    case FieldDescriptor::CPPTYPE_INT64:
      // A double holds integers exactly only up to 2^53, so larger 64-bit values are rounded:
      // 2^53+1 reads as 2^53.
      return Number{static_cast<double>(r->GetInt64(m, f))};
    case FieldDescriptor::CPPTYPE_UINT32:
      return Number{static_cast<double>(r->GetUInt32(m, f))};
    case FieldDescriptor::CPPTYPE_UINT64:
      return Number{static_cast<double>(r->GetUInt64(m, f))};
    case FieldDescriptor::CPPTYPE_FLOAT:
      return Number{static_cast<double>(r->GetFloat(m, f))};
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return Number{r->GetDouble(m, f)};
    case FieldDescriptor::CPPTYPE_ENUM:
      return Number{static_cast<double>(r->GetEnumValue(m, f))};
    default:  // bool, message
      return {};
  }
}

}  // namespace

std::optional<FieldView> MessageObject::Find(std::string_view name) const {
  if (message_ == nullptr) return std::nullopt;
  const auto* d = message_->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Either name matches; when several fields match, the first in declaration order wins.
    if (f->name() != name && f->json_name() != name) continue;
    // Repeated fields give a non-nullable view with no value, which every condition reports as a
    // mismatch.
    if (f->is_repeated()) return FieldView{};
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE || f->has_presence()) {
      if (!message_->GetReflection()->HasField(*message_, f)) return FieldView{true, true, {}};
      // A set message field gives no comparable value, since ScalarValue returns nothing for
      // messages.
      return FieldView{true, false, ScalarValue(*message_, f)};
    }
    return FieldView{false, false, ScalarValue(*message_, f)};
  }
  return std::nullopt;
}

std::optional<FieldView> PlainRecord::Find(std::string_view name) const {
  for (const auto& e : fields_) {
    // When keys repeat, the field declared first wins.
    if (e.key == name) return e.view;
  }
  return std::nullopt;
}

}  // namespace teleop::query
