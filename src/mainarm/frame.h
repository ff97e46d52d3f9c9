#pragma once

// Frames of the main-arm driver: a signed 32-bit big-endian length, then that
// many bytes of one robot_ping message.

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/robot_ping.pb.h"
#include "mainarm/conn.h"

namespace teleop::mainarm {

// No message the driver sends comes near this; a longer length means the
// stream is broken and is never allocated.
inline constexpr int32_t kMaxFrameLength = 1 << 20;

template <typename T>
struct Decoded {
  std::optional<T> msg;
  ReadError err;
};

// The frame of a request; empty with *error set when it cannot be encoded.
std::string EncodeMainArmRequest(const robot_ping::MainArmRequestMsg& req, std::string* error);

// Both readers take the length from whatever arrived: any failure before the
// 4 length bytes are in (other than an interruption, and a deadline of the
// reply reader) is the end of the stream, kEof with none of them,
// kUnexpectedEof with part of them.

// One reply frame, waiting (without a deadline of its own) for all of it. A
// body that does not decode is returned as far as it was filled, with kDecode.
// The reader's deadline, when one is set, ends the wait with kTimeout.
Decoded<robot_ping::MainArmRespMsg> DecodeMainArmResp(BufferedReader& reader);

// One state frame within the reader's deadline. A deadline that passes before
// the length is in ends the stream as above; a body cut by the deadline stays
// buffered (kTimeout) and the next call completes it. A body that does not
// decode is dropped (kDecode, no state).
Decoded<robot_ping::MainArmStates> DecodeMainArmStates(BufferedReader& reader);

}  // namespace teleop::mainarm
