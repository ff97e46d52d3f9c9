#include "mainarm/frame.h"

#include "log/log.h"

namespace teleop::mainarm {
namespace {

enum class Source { kReplies, kStates };

// Takes one whole frame off the reader into *body.
ReadError ReadFrame(BufferedReader& reader, std::string* body, Source source) {
  // The length is taken from whatever arrived, whatever ended the wait
  // (deadline, hang-up, reset, our own close): nothing buffered is the end of
  // the stream, part of a length a truncated one. Only a cancellation is
  // reported as such, and for replies a deadline: that one is the call
  // loop's own bound on the answer, not the driver's end.
  if (ReadError err = reader.Fill(4)) {
    if (err.kind == ReadErr::kInterrupted) return err;
    if (err.kind == ReadErr::kTimeout && source == Source::kReplies) return err;
    if (reader.Buffered() == 0) return ReadError{ReadErr::kEof, "EOF"};
    return ReadError{ReadErr::kUnexpectedEof, "unexpected EOF"};
  }
  const std::string_view head = reader.Peek(4);
  const int32_t len = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(head[0])) << 24) |
                                           (static_cast<uint32_t>(static_cast<uint8_t>(head[1])) << 16) |
                                           (static_cast<uint32_t>(static_cast<uint8_t>(head[2])) << 8) |
                                           static_cast<uint32_t>(static_cast<uint8_t>(head[3])));
  if (len < 0 || len > kMaxFrameLength) {
    return ReadError{ReadErr::kBadLength, Sprintf("frame length %d out of range", len)};
  }
  const size_t total = static_cast<size_t>(len) + 4;
  if (source == Source::kReplies && reader.Buffered() < total) {
    log::Infof("int32(reader.Buffered()) = %d, len = %d", static_cast<int32_t>(reader.Buffered()), len);
  }
  // Inside a frame the end of the stream is a truncated one; any other error
  // (a deadline among them) is a plain read error and the bytes stay buffered
  // for the next read.
  if (ReadError err = reader.Fill(total)) {
    if (err.kind == ReadErr::kEof) return ReadError{ReadErr::kUnexpectedEof, "unexpected EOF"};
    return err;
  }
  body->assign(reader.Peek(total).substr(4));
  reader.Discard(total);
  return {};
}

constexpr const char* kBadWireFormat = "proto: cannot parse invalid wire-format data";

}  // namespace

std::string EncodeMainArmRequest(const robot_ping::MainArmRequestMsg& req, std::string* error) {
  std::string body;
  if (!req.SerializeToString(&body)) {
    *error = "proto: cannot encode " + req.GetTypeName();
    return "";
  }
  const uint32_t n = static_cast<uint32_t>(body.size());
  std::string frame;
  frame.reserve(body.size() + 4);
  frame.push_back(static_cast<char>(n >> 24));
  frame.push_back(static_cast<char>(n >> 16));
  frame.push_back(static_cast<char>(n >> 8));
  frame.push_back(static_cast<char>(n));
  frame += body;
  return frame;
}

Decoded<robot_ping::MainArmRespMsg> DecodeMainArmResp(BufferedReader& reader) {
  Decoded<robot_ping::MainArmRespMsg> out;
  std::string body;
  out.err = ReadFrame(reader, &body, Source::kReplies);
  if (out.err) return out;
  out.msg.emplace();
  if (!out.msg->ParseFromString(body)) out.err = ReadError{ReadErr::kDecode, kBadWireFormat};
  return out;
}

Decoded<robot_ping::MainArmStates> DecodeMainArmStates(BufferedReader& reader) {
  Decoded<robot_ping::MainArmStates> out;
  std::string body;
  out.err = ReadFrame(reader, &body, Source::kStates);
  if (out.err) return out;
  robot_ping::MainArmStates states;
  if (!states.ParseFromString(body)) {
    out.err = ReadError{ReadErr::kDecode, kBadWireFormat};
    return out;
  }
  out.msg = std::move(states);
  return out;
}

}  // namespace teleop::mainarm
