/*
 * Builds a dynamic message type ft.Row with a field of each kind the filter reads: string, int32,
 * uint64, float, enum, bool, bytes, repeated string, a self-nested message and a proto3 optional.
 * It does this in a DescriptorPool owned by the object rather than the generated pool. The
 * constructor parses a FileDescriptorProto from text, builds it in pool_ and keeps the Row
 * descriptor. New and Parse then create messages through factory_, which draws types from that
 * pool, so messages must not outlive the TestRows that made them.
 */
#pragma once

// A record message of every field kind the filter reads, built in a pool of its
// own so the process registry stays as the service has it.

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include <memory>

namespace teleop::testing {

class TestRows {
 public:
  TestRows() {
    google::protobuf::FileDescriptorProto file;
    // opt_name sits in the synthetic oneof "_opt_name" at index 0 with proto3_optional set. This
    // gives it presence tracking that the plain proto3 scalars lack.
    google::protobuf::TextFormat::ParseFromString(
        R"pb(
          name: "test_row.proto"
          package: "ft"
          syntax: "proto3"
          enum_type {
            name: "Kind"
            value { name: "K0" number: 0 }
            value { name: "K3" number: 3 }
          }
          message_type {
            name: "Row"
            field { name: "name" number: 1 type: TYPE_STRING label: LABEL_OPTIONAL }
            field { name: "start_point" number: 2 type: TYPE_STRING label: LABEL_OPTIONAL }
            field { name: "count" number: 3 type: TYPE_INT32 label: LABEL_OPTIONAL }
            field { name: "big" number: 4 type: TYPE_UINT64 label: LABEL_OPTIONAL }
            field { name: "ratio" number: 5 type: TYPE_FLOAT label: LABEL_OPTIONAL }
            field { name: "kind" number: 6 type: TYPE_ENUM type_name: ".ft.Kind" label: LABEL_OPTIONAL }
            field { name: "flag" number: 7 type: TYPE_BOOL label: LABEL_OPTIONAL }
            field { name: "blob" number: 8 type: TYPE_BYTES label: LABEL_OPTIONAL }
            field { name: "tags" number: 9 type: TYPE_STRING label: LABEL_REPEATED }
            field { name: "child" number: 10 type: TYPE_MESSAGE type_name: ".ft.Row" label: LABEL_OPTIONAL }
            field {
              name: "opt_name"
              number: 11
              type: TYPE_STRING
              label: LABEL_OPTIONAL
              oneof_index: 0
              proto3_optional: true
            }
            oneof_decl { name: "_opt_name" }
          }
        )pb",
        &file);
    // BuildFile adds the file only to pool_. The descriptor it yields lives as long as pool_ does.
    row_ = pool_.BuildFile(file)->FindMessageTypeByName("Row");
  }

  std::unique_ptr<google::protobuf::Message> New() {
    // GetPrototype returns the factory-owned default instance. New allocates a separate, empty
    // message owned by the returned pointer.
    return std::unique_ptr<google::protobuf::Message>(factory_.GetPrototype(row_)->New());
  }

  // Fills fields from text format, such as R"(name: "x" count: 3)".
  std::unique_ptr<google::protobuf::Message> Parse(const char* text) {
    auto m = New();
    // A parse failure only marks the test as failed. The message, possibly partly filled, is still
    // returned.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, m.get())) << text;
    return m;
  }

 private:
  google::protobuf::DescriptorPool pool_;
  // factory_ is declared after pool_, so the pool is constructed before the factory and destroyed
  // after it.
  google::protobuf::DynamicMessageFactory factory_{&pool_};
  const google::protobuf::Descriptor* row_ = nullptr;
};

}  // namespace teleop::testing
