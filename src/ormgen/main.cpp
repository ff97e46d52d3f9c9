/*
 * Hands the ORM generator to protoc's plugin driver, which runs it.
 */
#include <google/protobuf/compiler/plugin.h>

#include "ormgen/generator.h"

int main(int argc, char* argv[]) {
  teleop::ormgen::Generator generator;
  return google::protobuf::compiler::PluginMain(argc, argv, &generator);
}
