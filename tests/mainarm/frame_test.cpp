/*
 * Tests the length-prefixed framing of main-arm messages: requests are encoded as a four-byte
 * big-endian length followed by the protobuf body, and replies and arm states are decoded from a
 * BufferedReader over a Unix socket pair. Each test builds a Pipe and writes the peer's bytes,
 * sometimes from a second thread, in pieces or late. It then checks either the decoded message or
 * the kind and text of the read error. Reply decoding is checked at frame boundaries, with partial
 * buffering, at end of stream, with bad lengths, undecodable bodies, interruption and our own
 * close. State decoding is checked against reader deadlines, where how far into a frame the
 * deadline falls decides between timeout, end of stream and truncation.
 */
#include "mainarm/frame.h"

#include "mainarm/log_recorder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace teleop::mainarm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds the length prefix with the most significant byte first. The cast to uint32_t turns
// negative lengths into two's complement: Prefix(9) gives three zero bytes then 9, and Prefix(-1)
// gives four 0xff bytes.
std::string Prefix(int32_t n) {
  const uint32_t u = static_cast<uint32_t>(n);
  return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                     static_cast<char>(u)};
}

// Frames a message the way the decoders read it: the prefix carries the serialized body's size,
// and the body follows.
std::string Frame(const google::protobuf::MessageLite& m) {
  const std::string body = m.SerializeAsString();
  return Prefix(static_cast<int32_t>(body.size())) + body;
}

// Our end is a Conn with its reader; the test writes the peer's bytes.
class Pipe {
 public:
  // fds[0] goes into the Conn and is never closed here. fds[1] stays a raw descriptor, so the test
  // can write the peer's bytes or hang up independently of our end.
  Pipe() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    conn = std::make_shared<Conn>(fds[0]);
    peer_ = fds[1];
    // The reader shares the Conn, so tests can reach both the buffered reader and the raw
    // connection (Close, Write).
    reader = std::make_unique<BufferedReader>(conn);
  }
  ~Pipe() {
    if (peer_ >= 0) close(peer_);
  }
  void Write(const std::string& bytes) {
    // The whole string must go out in one write call; a short write fails the test instead of
    // being retried.
    ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void ClosePeer() {
    // Closing the peer lets the reader drain what was already sent and then see end of stream.
    close(peer_);
    // Marking the descriptor closed keeps the destructor from closing it a second time.
    peer_ = -1;
  }

  std::shared_ptr<Conn> conn;
  std::unique_ptr<BufferedReader> reader;

 private:
  int peer_ = -1;
};

robot_ping::MainArmRespMsg Reply(robot_ping::MainArmClientRequestType type, std::string id) {
  robot_ping::MainArmRespMsg m;
  m.set_requesttype(type);
  m.set_id(std::move(id));
  return m;
}

// Each case pins the exact bytes the encoder emits, and the error text must stay empty.
TEST(EncodeMainArmRequest, Bytes) {
  struct Case {
    std::string name;
    robot_ping::MainArmRequestMsg req;
    std::string want;
  };
  std::vector<Case> cases;
  // An all-default request serializes to an empty body, so the frame is nothing but a zero length
  // prefix.
  cases.push_back({"empty", {}, std::string("\0\0\0\0", 4)});
  {
    robot_ping::MainArmRequestMsg r;
    r.set_requesttype(robot_ping::GetMainArmId);
    cases.push_back({"id", r, std::string("\0\0\0\x02\x08\x01", 6)});
  }
  {
    robot_ping::MainArmRequestMsg r;
    r.set_requesttype(robot_ping::PostEnablePower);
    r.set_enablepower(false);  // a set member is encoded even when false
    cases.push_back({"power off", r, std::string("\0\0\0\x04\x08\x03\x10\x00", 8)});
  }
  {
    robot_ping::MainArmRequestMsg r;
    r.set_requesttype(robot_ping::SyncTime);
    r.set_timestamp(1700000000);
    // Prefix(8) matches the eight body bytes that follow.
    cases.push_back({"sync time", r, Prefix(8) + std::string("\x08\x07\x30\x80\xe2\xcf\xaa\x06", 8)});
  }
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(EncodeMainArmRequest(c.req, &err), c.want) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST(DecodeMainArmResp, FramesInPiecesAndBackToBackKeepTheirBoundaries) {
  Pipe p;
  const std::string a = Frame(Reply(robot_ping::GetMainArmId, "arm-1"));
  const std::string b = Frame(Reply(robot_ping::MainArmInit, ""));
  const std::string big = Frame(Reply(robot_ping::GetMainArmId, std::string(10000, 'x')));  // over 4096
  // Prefix(0) adds a fourth frame whose body is empty.
  const std::string all = a + b + big + Prefix(0);
  std::thread writer([&] {
    // a alone in pieces, then the rest of b and c together with a piece of big
    p.Write(all.substr(0, 3));
    std::this_thread::sleep_for(20ms);
    // The second write starts at offset 3 and runs a.size() - 3 + b.size() + 100 bytes, so it
    // finishes the first frame, carries all of b and ends 100 bytes into big.
    p.Write(all.substr(3, a.size() - 3 + b.size() + 100));
    std::this_thread::sleep_for(20ms);
    p.Write(all.substr(a.size() + b.size() + 100));
  });
  // The four decodes run while the writer is still sending, so each one blocks until its frame is
  // complete; the join comes only afterwards.
  auto r1 = DecodeMainArmResp(*p.reader);
  auto r2 = DecodeMainArmResp(*p.reader);
  auto r3 = DecodeMainArmResp(*p.reader);
  auto r4 = DecodeMainArmResp(*p.reader);
  writer.join();
  ASSERT_FALSE(r1.err) << r1.err.text;
  EXPECT_EQ(r1.msg->id(), "arm-1");
  ASSERT_FALSE(r2.err) << r2.err.text;
  EXPECT_EQ(r2.msg->requesttype(), robot_ping::MainArmInit);
  ASSERT_FALSE(r3.err) << r3.err.text;
  EXPECT_EQ(r3.msg->id().size(), 10000u);
  ASSERT_FALSE(r4.err) << r4.err.text;  // a length of 0 is an all-default reply
  EXPECT_EQ(r4.msg->requesttype(), robot_ping::UNKNOWN);
}

TEST(DecodeMainArmResp, ReplyNotWhollyBufferedIsLoggedAndWaitedFor) {
  auto& logs = LogRecorder::Install();
  logs.Clear();
  Pipe p;
  const std::string f = Frame(Reply(robot_ping::GetMainArmId, "arm-1"));  // length 9
  // The first five bytes are the four-byte prefix plus one body byte, which the expected log line
  // reports as 5 buffered against a length of 9.
  p.Write(f.substr(0, 5));
  std::thread rest([&] {
    std::this_thread::sleep_for(20ms);
    p.Write(f.substr(5));
  });
  const auto got = DecodeMainArmResp(*p.reader);
  rest.join();
  ASSERT_FALSE(got.err) << got.err.text;
  EXPECT_EQ(got.msg->id(), "arm-1");
  EXPECT_EQ(logs.Count("INFO int32(reader.Buffered()) = 5, len = 9"), 1) << logs.All();
}

TEST(DecodeMainArmResp, EndsAndBrokenLengths) {
  struct Case {
    std::string name;
    std::string bytes;
    ReadErr want;
  };
  const std::string body = Reply(robot_ping::GetMainArmId, "arm-1").SerializeAsString();
  // Closing after an empty stream is a clean EOF, and closing partway through a length or a body
  // is an unexpected EOF. Lengths that are negative (Prefix(INT32_MIN) starts with 0x80) or above
  // kMaxFrameLength are rejected before any body is read.
  const std::vector<Case> cases = {
      {"nothing", "", ReadErr::kEof},
      {"part of the length", std::string("\0\0", 2), ReadErr::kUnexpectedEof},
      {"part of the body", Prefix(static_cast<int32_t>(body.size())) + body.substr(0, 3),
       ReadErr::kUnexpectedEof},
      {"negative length", Prefix(-1) + body, ReadErr::kBadLength},
      {"length over 1 MiB", Prefix(kMaxFrameLength + 1), ReadErr::kBadLength},
      {"most negative length", Prefix(INT32_MIN), ReadErr::kBadLength},
  };
  for (const auto& c : cases) {
    Pipe p;
    p.Write(c.bytes);
    // Each case closes the peer right after writing, so the decoder meets end of stream exactly
    // where the bytes stop.
    p.ClosePeer();
    const auto got = DecodeMainArmResp(*p.reader);
    EXPECT_EQ(got.err.kind, c.want) << c.name << ": " << got.err.text;
    EXPECT_FALSE(got.msg.has_value()) << c.name;
  }
  Pipe eof;
  eof.ClosePeer();
  // The plain end-of-stream error carries the text "EOF".
  EXPECT_EQ(DecodeMainArmResp(*eof.reader).err.text, "EOF");
}

TEST(DecodeMainArmResp, UndecodableBodyAndInterruption) {
  Pipe p;
  // The two 0xff bytes are a complete frame whose body does not parse, and a valid frame follows
  // right behind it.
  p.Write(Prefix(2) + "\xff\xff" + Frame(Reply(robot_ping::SyncTime, "")));
  const auto bad = DecodeMainArmResp(*p.reader);
  EXPECT_EQ(bad.err.kind, ReadErr::kDecode);
  // A reply that fails to decode still comes back with a message, unlike a state.
  EXPECT_TRUE(bad.msg.has_value());
  // The bad frame was consumed in full, so the next decode starts exactly at the following frame.
  const auto next = DecodeMainArmResp(*p.reader);
  ASSERT_FALSE(next.err) << next.err.text;
  EXPECT_EQ(next.msg->requesttype(), robot_ping::SyncTime);

  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    // Interrupt, called from another thread, wakes a reader that is blocked with nothing buffered.
    p.reader->Interrupt();
  });
  EXPECT_EQ(DecodeMainArmResp(*p.reader).err.kind, ReadErr::kInterrupted);
  waker.join();
}

// The length is read from whatever arrived, whatever ended the wait; only
// inside a body does a failure stay a plain read error.
TEST(DecodeMainArmResp, AnyFailureBeforeTheLengthIsTheEndOfTheStream) {
  struct Case {
    std::string name;
    std::string bytes;  // what the peer sent before the failure
    bool reset;         // the peer resets the connection, else we close our end
    ReadErr want;
    std::string text;
  };
  const std::string frame = Frame(Reply(robot_ping::GetMainArmId, "arm-1"));
  // Our close or a reset with nothing buffered is EOF, and our close inside the length is an
  // unexpected EOF. Our close inside the body is kClosed, and its text is not checked.
  const std::vector<Case> cases = {
      {"our close at a frame boundary", "", false, ReadErr::kEof, "EOF"},
      {"our close inside the length", frame.substr(0, 2), false, ReadErr::kUnexpectedEof, "unexpected EOF"},
      {"reset at a frame boundary", "", true, ReadErr::kEof, "EOF"},
      {"our close inside the body", frame.substr(0, 6), false, ReadErr::kClosed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    p.Write(c.bytes);
    if (c.reset) {
      // A peer that goes away with our bytes unread resets the connection.
      ASSERT_EQ(p.conn->Write("x"), "");
      p.ClosePeer();
    }
    std::thread closer([&] {
      std::this_thread::sleep_for(20ms);
      // The close comes 20 ms later, while the decoder is already blocked, and only in the cases
      // without a reset.
      if (!c.reset) p.conn->Close();
    });
    const auto got = DecodeMainArmResp(*p.reader);
    closer.join();
    EXPECT_EQ(got.err.kind, c.want) << got.err.text;
    if (!c.text.empty()) {
      EXPECT_EQ(got.err.text, c.text);
    }
    EXPECT_FALSE(got.msg.has_value());
    if (!c.reset) {
      EXPECT_NE(p.conn->Write("x"), "");  // nothing goes out after our close
    }
  }
}

robot_ping::MainArmStates State(int64_t ts) {
  robot_ping::MainArmStates s;
  s.set_timestamp(ts);
  s.set_enablepower(true);
  return s;
}

TEST(DecodeMainArmStates, SilenceWithinTheDeadlineEndsTheStream) {
  Pipe p;
  // Nothing is sent, so the only thing that can end this read is the 50 ms deadline.
  p.reader->SetDeadline(Clock::now() + 50ms);
  const auto start = Clock::now();
  const auto got = DecodeMainArmStates(*p.reader);
  EXPECT_EQ(got.err.kind, ReadErr::kEof) << got.err.text;
  // The decoder must actually wait out the deadline; 45 ms leaves room for timer slack.
  EXPECT_GE(Clock::now() - start, 45ms);
}

TEST(DecodeMainArmStates, WhatHasArrivedIsReadEvenPastTheDeadline) {
  Pipe p;
  p.Write(Frame(State(3)));
  // The 5 ms sleep lets the frame land in the socket before the deadline is set in the past.
  std::this_thread::sleep_for(5ms);
  p.reader->SetDeadline(Clock::now() - 1ms);
  const auto got = DecodeMainArmStates(*p.reader);
  ASSERT_FALSE(got.err) << got.err.text;
  EXPECT_EQ(got.msg->timestamp(), 3);
}

TEST(DecodeMainArmStates, FrameCutByTheDeadlineIsCompletedByTheNextRead) {
  Pipe p;
  const std::string f = Frame(State(777));
  // Six bytes are the prefix plus two body bytes, so the deadline falls inside a body.
  p.Write(f.substr(0, 6));
  p.reader->SetDeadline(Clock::now() + 30ms);
  const auto cut = DecodeMainArmStates(*p.reader);
  EXPECT_EQ(cut.err.kind, ReadErr::kTimeout) << cut.err.text;
  EXPECT_NE(cut.err.text.find("i/o timeout"), std::string::npos);
  EXPECT_FALSE(cut.msg.has_value());

  // The rest of the cut frame and a whole second frame arrive in one write, and the next two
  // decodes split them at the boundary.
  p.Write(f.substr(6) + Frame(State(778)));
  p.reader->SetDeadline(Clock::now() + 30ms);
  const auto whole = DecodeMainArmStates(*p.reader);
  ASSERT_FALSE(whole.err) << whole.err.text;
  EXPECT_EQ(whole.msg->timestamp(), 777);
  p.reader->SetDeadline(Clock::now() + 30ms);
  EXPECT_EQ(DecodeMainArmStates(*p.reader).msg->timestamp(), 778);

  // A body whose rest does not come keeps counting as a read error.
  p.Write(f.substr(0, 6));
  // Two more deadlines expire on the same partial frame, and both report kTimeout rather than
  // ending the stream.
  for (int i = 0; i < 2; ++i) {
    p.reader->SetDeadline(Clock::now() + 30ms);
    EXPECT_EQ(DecodeMainArmStates(*p.reader).err.kind, ReadErr::kTimeout);
  }
}

TEST(DecodeMainArmStates, PartOfALengthAtTheDeadlineIsATruncatedStream) {
  Pipe p;
  // Two bytes stop inside the length prefix, so the deadline produces kUnexpectedEof instead of a
  // timeout.
  p.Write(Frame(State(1)).substr(0, 2));
  p.reader->SetDeadline(Clock::now() + 30ms);
  EXPECT_EQ(DecodeMainArmStates(*p.reader).err.kind, ReadErr::kUnexpectedEof);
}

TEST(DecodeMainArmStates, UndecodableStateIsDroppedAndTheNextOneRead) {
  Pipe p;
  // enablePower false then a broken field: never handed out half-filled
  p.Write(Prefix(4) + std::string("\x28\x00\x0a\xff", 4) + Frame(State(5)));
  p.reader->SetDeadline(Clock::now() + 50ms);
  const auto bad = DecodeMainArmStates(*p.reader);
  EXPECT_EQ(bad.err.kind, ReadErr::kDecode);
  // A state that fails to decode is not returned at all, unlike a reply.
  EXPECT_FALSE(bad.msg.has_value());
  // The frame was consumed, so the same deadline still covers reading the next state.
  const auto good = DecodeMainArmStates(*p.reader);
  ASSERT_FALSE(good.err) << good.err.text;
  EXPECT_EQ(good.msg->timestamp(), 5);
}

}  // namespace
}  // namespace teleop::mainarm
