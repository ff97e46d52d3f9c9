#pragma once

// Fills every field of a record, whatever its type, so one round trip covers
// all columns of every record family.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>

#include <string>
#include <string_view>

namespace teleop::testing {

// Sets every field of `m` from `seed`: identifiers get 16 bytes, times whole
// microseconds (what a datetime(6) column keeps), nested messages their own
// fields, lists one element, texts their field's name after `text`.
inline void Fill(google::protobuf::Message* m, int seed, std::string_view text = {}, int depth = 0) {
  using google::protobuf::FieldDescriptor;
  const auto* d = m->GetDescriptor();
  const auto* r = m->GetReflection();
  if (d->full_name() == "utils.UUID") {
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(seed * 7 + i));
    r->SetString(m, d->field(0), bytes);
    return;
  }
  if (d->full_name() == "google.protobuf.Timestamp") {
    r->SetInt64(m, d->FindFieldByName("seconds"), 1700000000 + seed);
    r->SetInt32(m, d->FindFieldByName("nanos"), (seed % 1000) * 1000);
    return;
  }
  if (d->full_name() == "google.protobuf.Duration") {
    r->SetInt64(m, d->FindFieldByName("seconds"), seed);
    r->SetInt32(m, d->FindFieldByName("nanos"), seed * 1000);
    return;
  }
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    const int v = seed + i;
    if (f->is_repeated()) {
      if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        if (depth < 3) Fill(r->AddMessage(m, f), v, text, depth + 1);
      } else if (f->type() == FieldDescriptor::TYPE_ENUM) {
        r->AddEnumValue(m, f, v % 3);
      }
      continue;
    }
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (depth < 3) Fill(r->MutableMessage(m, f), v, text, depth + 1);
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        r->SetString(m, f, std::string(text) + f->name() + " " + std::to_string(v));
        break;
      case FieldDescriptor::CPPTYPE_INT32:
        r->SetInt32(m, f, v);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        r->SetInt64(m, f, int64_t{v} << 33);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        r->SetFloat(m, f, 0.25f * static_cast<float>(v));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        r->SetDouble(m, f, 0.5 * v);
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        r->SetBool(m, f, true);
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        r->SetEnumValue(m, f, v % 3);
        break;
      default:
        break;
    }
  }
}

template <class Msg>
Msg Filled(int seed, std::string_view text = {}) {
  Msg m;
  Fill(&m, seed, text);
  return m;
}

inline bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return google::protobuf::util::MessageDifferencer::Equals(a, b);
}

}  // namespace teleop::testing
