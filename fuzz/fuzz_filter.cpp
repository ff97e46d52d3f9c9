// Filter trees: the input is a Filtering in the wire format, evaluated against
// a plain record and a protocol message.
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "query/filter.h"
#include "query/record.h"

using namespace teleop::query;

// Protobuf logs every string field that is not UTF-8; that is most inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  querykit::api::Filtering filtering;
  if (!filtering.ParseFromArray(data, static_cast<int>(size))) return 0;
  const std::optional<double> ratio = 0.5;
  const std::string* none = nullptr;
  PlainRecord plain;
  plain.Field("Name", "name,omitempty", std::string("arm-1"))
      .Field("Count", "count", int32_t{3})
      .Field("Ratio", "ratio", ratio)
      .Field("Note", "note", none);
  Filter(&filtering, plain);
  querykit::api::Pagination page;
  page.set_limit(7);
  Filter(&filtering, MessageObject(&page));
  Filter(&filtering, MessageObject(nullptr));
  return 0;
}
