#pragma once

// protoc plugin: for every record message marked `ormable` in a protocol file,
// writes its row type, column table, conversions both ways and hook interfaces
// into <file>.orm.h and <file>.orm.cc (namespace teleop::records).

#include <google/protobuf/compiler/code_generator.h>

#include <string>

namespace teleop::ormgen {

class Generator : public google::protobuf::compiler::CodeGenerator {
 public:
  bool Generate(const google::protobuf::FileDescriptor* file, const std::string& parameter,
                google::protobuf::compiler::GeneratorContext* context, std::string* error) const override;
};

}  // namespace teleop::ormgen
