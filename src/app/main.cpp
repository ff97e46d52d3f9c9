#include "registry/registry.h"

int main() {
  teleop::registry::RegisterProtocolFiles();
  return 0;
}
