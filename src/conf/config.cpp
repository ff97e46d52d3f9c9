#include "conf/config.h"

namespace teleop::conf {

Config& Get() {
  static Config config;
  return config;
}

}  // namespace teleop::conf
