/*
 * Checks the descriptors of the query and error-detail proto files: package, imports, field
 * numbers, JSON names and the swagger schema options on messages. Files and messages are looked up
 * by name in the generated descriptor pool. The first and last tests call RegisterProtocolFiles
 * before their lookups; the middle test reaches descriptors through the generated message classes
 * instead.
 */
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

#include <string>
#include <vector>

#include "protoc-gen-swagger/options/annotations.pb.h"
#include "query/collection_operators.pb.h"
#include "registry/registry.h"
#include "rpc/errfields/error_fields.pb.h"

namespace {

using google::protobuf::DescriptorPool;
namespace swagger = grpc::gateway::protoc_gen_swagger::options;

TEST(QuerykitFiles, CollectionOperatorsFileAndSchemaOptions) {
  // Called before the lookup by file name. Other tests in the same process call it again, so the
  // tests rely on repeated calls working.
  teleop::registry::RegisterProtocolFiles();
  const auto* file = DescriptorPool::generated_pool()->FindFileByName("query/collection_operators.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "querykit.api");
  // The only import is the swagger annotations file, which defines the openapiv2_schema extension
  // read below.
  ASSERT_EQ(file->dependency_count(), 1);
  EXPECT_EQ(file->dependency(0)->name(), "protoc-gen-swagger/options/annotations.proto");

  struct Case {
    const char* message;
    const char* description;  // nullptr: no schema option
  };
  const Case cases[] = {
      {"Sorting", "querykit.api.sorting"},
      {"FieldSelection", "querykit.api.field_selection"},
      {"Filtering", "querykit.api.filtering"},
      {"Pagination", "querykit.api.paging"},
      {"Searching", "querykit.api.search_by"},
      {"PageInfo", nullptr},
      {"SortCriteria", nullptr},
  };
  for (const auto& c : cases) {
    const auto* d = file->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr) << c.message;
    const auto& options = d->options();
    // A null description means the message must carry no openapiv2_schema option at all, so
    // PageInfo and SortCriteria are checked for absence rather than for an empty schema.
    if (c.description == nullptr) {
      EXPECT_FALSE(options.HasExtension(swagger::openapiv2_schema)) << c.message;
      continue;
    }
    const auto& schema = options.GetExtension(swagger::openapiv2_schema).json_schema();
    EXPECT_EQ(schema.description(), c.description);
    // Each message that has the option must declare exactly one JSON schema type, and it must be
    // STRING.
    ASSERT_EQ(schema.type_size(), 1);
    EXPECT_EQ(schema.type(0), swagger::JSONSchema::STRING);
  }
}

TEST(QuerykitFiles, OperatorJsonNamesAndNumbers) {
  // These lookups go through each generated class's descriptor() rather than by file name, and no
  // registry call comes first.
  const auto* op = querykit::api::LogicalOperator::descriptor();
  // json_name is the lower-camel form of the snake_case name: left_operator becomes leftOperator
  // by dropping the underscore and upper-casing the next letter.
  EXPECT_EQ(op->FindFieldByName("left_operator")->json_name(), "leftOperator");
  EXPECT_EQ(op->FindFieldByName("is_negative")->json_name(), "isNegative");
  // Field numbers are pinned because the wire goes by number; renumbering
  // right_normal_array_condition or left_normal_condition would break existing encoded data.
  EXPECT_EQ(op->FindFieldByName("right_normal_array_condition")->number(), 18);
  EXPECT_EQ(op->FindFieldByName("left_normal_condition")->number(), 15);
  EXPECT_EQ(querykit::api::StringCondition::descriptor()->FindFieldByName("field_path")->json_name(),
            "fieldPath");
  EXPECT_EQ(querykit::api::Pagination::descriptor()->FindFieldByName("page_token")->json_name(), "pageToken");
  // Enum numbers are pinned the same way, for example IEQ is 6 and LE is 4.
  EXPECT_EQ(querykit::api::StringCondition::IEQ, 6);
  EXPECT_EQ(querykit::api::NumberCondition::LE, 4);
}

TEST(QuerykitFiles, ErrorDetailAndResourceFiles) {
  teleop::registry::RegisterProtocolFiles();
  struct Case {
    const char* path;
    const char* message;
    std::vector<std::string> fields;  // name:number:json name
  };
  const Case cases[] = {
      {"resource.proto",
       "querykit.rpc.Identifier",
       {"application_name:1:applicationName", "resource_type:2:resourceType", "resource_id:3:resourceId"}},
      {"rpc/errdetails/error_details.proto",
       "querykit.rpc.TargetInfo",
       {"code:1:code", "message:2:message", "target:3:target"}},
      {"rpc/errfields/error_fields.proto", "querykit.rpc.FieldInfo", {"fields:1:fields"}},
      {"rpc/errfields/error_fields.proto", "querykit.rpc.StringListValue", {"values:1:values"}},
  };
  for (const auto& c : cases) {
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(c.path);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_EQ(file->package(), "querykit.rpc");
    // Each of these files must have no imports, unlike collection_operators.proto, which imports
    // the swagger annotations.
    EXPECT_EQ(file->dependency_count(), 0) << c.path;
    const auto* d = DescriptorPool::generated_pool()->FindMessageTypeByName(c.message);
    ASSERT_NE(d, nullptr) << c.message;
    // Comparing descriptor pointers proves the message is defined in this very file and not in
    // another file of the same package.
    EXPECT_EQ(d->file(), file) << c.message;
    std::vector<std::string> got;
    // Fields are collected in declaration order, so the expected list pins that order as well as
    // names, numbers and JSON names.
    for (int i = 0; i < d->field_count(); ++i) {
      got.push_back(d->field(i)->name() + ":" + std::to_string(d->field(i)->number()) + ":" +
                    d->field(i)->json_name());
    }
    EXPECT_EQ(got, c.fields) << c.message;
  }
  const auto* fields = querykit::rpc::FieldInfo::descriptor()->FindFieldByName("fields");
  // fields must be a map. Its entry type's value field must be StringListValue, reached through
  // map_value and then its message type.
  ASSERT_TRUE(fields->is_map());
  EXPECT_EQ(fields->message_type()->map_value()->message_type(),
            querykit::rpc::StringListValue::descriptor());
}

}  // namespace
