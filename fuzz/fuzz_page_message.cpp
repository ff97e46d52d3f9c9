// Page messages: any text off the websocket.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "session/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  teleop::session::Req req;
  teleop::session::DecodeReq(std::string_view(reinterpret_cast<const char*>(data), size), &req);
  return 0;
}
