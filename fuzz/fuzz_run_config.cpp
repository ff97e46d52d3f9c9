// The run configuration and the environment file: any YAML text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conf/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view yaml(reinterpret_cast<const char*>(data), size);
  teleop::conf::Config config;
  if (teleop::conf::ParseRunConfig(yaml, config.RunConfig).empty()) {
    teleop::conf::BadPeriod(config.RunConfig.Server);
  }
  teleop::conf::ParseEnvsConfig(yaml, config.EnvsConfig);
  teleop::conf::ConfigText(config);
  return 0;
}
