// Main-arm frames: the input is what the driver writes before it hangs up.
// The first byte picks the reader (call replies or the state stream).
#include <sys/socket.h>
#include <unistd.h>

#include <google/protobuf/stubs/logging.h>
#include <chrono>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mainarm/conn.h"
#include "mainarm/frame.h"

using namespace teleop::mainarm;

// Protobuf logs every string field that is not UTF-8; that is most inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool states = data[0] & 1;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // Inputs stay below the socket buffer, so one write takes all of it.
  if (write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) {
    close(fds[0]);
    close(fds[1]);
    return 0;
  }
  close(fds[1]);
  auto conn = std::make_shared<Conn>(fds[0]);
  BufferedReader reader(conn);
  reader.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(1));
  for (;;) {
    ReadErr kind;
    if (states) {
      kind = DecodeMainArmStates(reader).err.kind;
    } else {
      kind = DecodeMainArmResp(reader).err.kind;
    }
    if (kind != ReadErr::kNone && kind != ReadErr::kDecode) break;
  }
  return 0;
}
