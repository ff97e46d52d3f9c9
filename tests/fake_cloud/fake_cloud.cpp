/*
 * Runs an in-process gRPC server on a loopback port that serves the session and arm-control
 * services, answers each call from scripts held in Impl, and records every request. All scripts,
 * records and stream maps share one mutex. Each bidirectional call gets a reactor built from
 * TrackedStream, which registers it by id and counts its lifecycle, on top of QueuedStream, which
 * lets any thread send and holds Finish until queued writes drain. Delayed acks wait in a
 * time-ordered map that a scheduler thread drains by stream id. Every recorded event bumps a
 * generation counter that WaitUntil watches, and reactors are reference counted so the fake's own
 * threads can send on them safely.
 */
#include "fake_cloud/fake_cloud.h"

#include <google/protobuf/util/time_util.h>
#include <grpc/grpc.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <grpcpp/server_context.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cloud/arm_control.grpc.pb.h"
#include "cloud/session_manage.grpc.pb.h"
#include "conf/config.h"

namespace teleop::fake_cloud {
namespace {

using arm_control::ArmTele;
using Clock = std::chrono::steady_clock;

// Reads the whole file as bytes; a file that cannot be opened throws, so a missing key or
// certificate aborts construction of the fake.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fake cloud: cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only consulted when TLS is on; an unset or empty variable throws rather than falling back to a
// default directory.
std::string CertDir() {
  const char* dir = std::getenv("TEST_CERT_DIR");
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error("fake cloud: TLS needs TEST_CERT_DIR (fixture test_certs)");
  }
  return dir;
}

// The library's own current time has whole seconds only.
void SetNow(google::protobuf::Timestamp* ts) {
  *ts = google::protobuf::util::TimeUtil::NanosecondsToTimestamp(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Fills 16 bytes from two 64-bit draws, each spread low byte first over 8 bytes. It then forces
// the version and variant bits, e.g. a drawn bytes[6] of 0xA7 becomes (0xA7 & 0x0f) | 0x40 = 0x47.
// The generator is static and shared by every call, so the mutex serializes the draws.
utils::UUID RandomUuid() {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::string bytes(16, '\0');
  {
    std::lock_guard<std::mutex> lock(mu);
    for (size_t i = 0; i < 16; i += 8) {
      uint64_t v = rng();
      for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<char>(v >> (8 * j));
    }
  }
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  utils::UUID id;
  id.set_uuid(bytes);
  return id;
}

// The metadata keys and values are non-owning string_ref views, so they are copied into owned
// strings; repeated keys are all kept because the record is a multimap.
CallRecord MakeCallRecord(const char* method, const grpc::CallbackServerContext* ctx) {
  CallRecord r;
  r.method = method;
  for (const auto& [k, v] : ctx->client_metadata()) {
    r.metadata.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
  }
  return r;
}

}  // namespace

// A bidirectional stream whose writes are queued, so any thread may send. No
// stream operation runs under a lock: the library may run reactions inline.
template <class Req, class Resp>
class QueuedStream : public grpc::ServerBidiReactor<Req, Resp> {
 public:
  // Queues a message; false once the stream is finishing.
  bool Send(const Resp& msg) {
    // Only the caller that finds no write in flight starts one; later messages wait in out_ until
    // OnWriteDone picks them up. A deque keeps references to its other elements valid across
    // push_back and pop_front, so the pointer passed to StartWrite stays good while more messages
    // queue.
    const Resp* next = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (finish_requested_) return false;
      out_.push_back(msg);
      if (!writing_) {
        writing_ = true;
        next = &out_.front();
      }
    }
    if (next != nullptr) this->StartWrite(next);
    return true;
  }

  // Finishes the call with the status once the queued messages are written.
  void End(const grpc::Status& status) {
    {
      // Only the first End counts, so its status wins over later ones, including the CANCELLED
      // from OnCancel. With a write in flight, Finish is left to OnWriteDone, and finish_called_
      // makes sure Finish runs once.
      std::lock_guard<std::mutex> lock(mu_);
      if (finish_requested_) return;
      finish_requested_ = true;
      status_ = status;
      if (writing_) return;
      finish_called_ = true;
    }
    this->Finish(status);
  }

  // Pops the message just written, then starts the next one or, once the queue is empty and End
  // was requested, finishes with the stored status. Example: three sends then End give writes 1,
  // 2, 3 in order and Finish after the third write completes.
  void OnWriteDone(bool ok) override {
    const Resp* next = nullptr;
    std::optional<grpc::Status> finish;
    {
      std::lock_guard<std::mutex> lock(mu_);
      out_.pop_front();
      // A failed write drops the rest of the queue, so the stream goes idle and a pending End can
      // still finish.
      if (!ok) out_.clear();
      if (!out_.empty()) {
        next = &out_.front();
      } else {
        writing_ = false;
        if (finish_requested_ && !finish_called_) {
          finish_called_ = true;
          finish = status_;
        }
      }
    }
    if (next != nullptr) {
      this->StartWrite(next);
    } else if (finish) {
      this->Finish(*finish);
    }
  }

  // Goes through End, so a status already requested by this side stands and a second Finish is
  // never issued.
  void OnCancel() override { End(grpc::Status::CANCELLED); }

  // Whether a failed read means the client's end of the stream: not when
  // this side finished the call or it was cancelled.
  bool ClientHalfClosed(grpc::CallbackServerContext* ctx) {
    // Read under the same lock End uses, so a failed read that follows this side's End is not
    // mistaken for the client's half-close.
    std::lock_guard<std::mutex> lock(mu_);
    return !finish_requested_ && !ctx->IsCancelled();
  }

  // The fake holds a reference while it sends from its own threads, so a
  // finished call's reactor outlives OnDone until those sends return.
  void Ref() { refs_.fetch_add(1); }
  void Unref() {
    // The count starts at 1 for the library; whichever holder drops the last reference deletes the
    // reactor, which may be after OnDone.
    if (refs_.fetch_sub(1) == 1) delete this;
  }

 protected:
  // Buffer each StartRead fills; derived classes use or copy it before issuing the next StartRead,
  // which may overwrite it.
  Req in_;

 private:
  std::mutex mu_;
  // Messages waiting to be written; while writing_ is set, the front one is the message currently
  // handed to StartWrite.
  std::deque<Resp> out_;
  bool writing_ = false;
  bool finish_requested_ = false;
  bool finish_called_ = false;
  // Status kept from End for a Finish deferred until the last queued write completes.
  grpc::Status status_;
  std::atomic<int> refs_{1};  // the library's, dropped at OnDone
};

class ArmStream;
class KeepAliveStream;

// State shared by the services, the reactors, the scheduler thread and the FakeCloud methods.
// Unless noted otherwise, every field is read and written under mu.
class FakeCloud::Impl {
 public:
  explicit Impl(Options options);
  ~Impl();

  // Bumps the event counter; call with mu held.
  void Changed() {
    // Lets WaitUntil tell an event that happened while its predicate ran from no event at all.
    ++generation;
    cv.notify_all();
  }

  // Streams register under mu and take a reference for the caller.
  template <class S>
  S* Newest(std::map<int, S*>& streams) {
    // Stream ids only grow, so the map's last entry is the most recently opened stream. The
    // reference taken here must be dropped by the caller with Unref.
    if (streams.empty()) return nullptr;
    S* s = streams.rbegin()->second;
    s->Ref();
    return s;
  }

  // The map is keyed by due time, so its first entry is the earliest ack; acks due at the same
  // instant keep the order they were scheduled in.
  void Schedule(int stream, Clock::time_point at, ArmTele msg) {
    std::lock_guard<std::mutex> lock(mu);
    delayed.emplace(at, std::make_pair(stream, std::move(msg)));
    sched_cv.notify_all();
  }

  void RunScheduler();

  // Runs fn once no stream is still reading, or after close_awaits_streams;
  // at once when that is 0. Call without mu.
  void AfterStreamsRead(std::function<void()> fn) {
    std::unique_lock<std::mutex> lock(mu);
    const milliseconds wait = close_awaits_streams;
    if (wait.count() == 0) {
      lock.unlock();
      fn();
      return;
    }
    // Not on the library's thread: the stream callbacks awaited may need it.
    waiters.emplace_back([this, fn = std::move(fn), wait] {
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait_for(lock, wait, [this] { return stopping || reading == 0; });
      }
      fn();
    });
  }

  // Once stopping is set: the waiters return at once.
  void JoinWaiters() {
    // Loops because threads may add new waiters while a batch is being joined; it returns only
    // after a swap finds none. The notify wakes waiters already blocked so they see stopping.
    for (;;) {
      std::vector<std::thread> batch;
      {
        std::lock_guard<std::mutex> lock(mu);
        batch.swap(waiters);
        cv.notify_all();
      }
      if (batch.empty()) return;
      for (std::thread& t : batch) t.join();
    }
  }

  Options options;
  // Written by the builder when the server starts; it stays 0 if binding failed.
  int port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  // Only ever increases, once per recorded event.
  uint64_t generation = 0;

  // scripts
  std::optional<session_manage::OpenSessionResp> open_reply;
  // A default Status is OK, so both calls are answered normally until a test sets an error.
  grpc::Status open_error;
  grpc::Status close_error;
  bool open_silent = false;
  bool close_silent = false;
  bool arm_reads_paused = false;
  // 0 turns the wait off, so closes and half-closes are answered at once.
  milliseconds close_awaits_streams{0};
  bool end_on_half_close = true;
  bool keepalive_active = true;
  std::optional<grpc::Status> keepalive_end;
  std::map<int, AckScript> acks;
  AckScript default_ack;
  session_manage::OpenSessionResp last_session;
  // Taken and incremented by PushState under mu, even when the send that follows is refused.
  int64_t next_state_count = 1;
  // Held by shared_ptr so OnReadDone can call it outside mu while SetArmObserver replaces it.
  std::shared_ptr<const ArmObserver> arm_observer;

  // records
  std::vector<ArmTele> arm_messages;
  std::vector<session_manage::OpenSessionReq> open_requests;
  std::vector<session_manage::CloseSessionReq> close_requests;
  std::vector<session_manage::UpdateSessionStateReq> keepalives;
  std::vector<CallRecord> calls;
  StreamCounts arm_counts;
  StreamCounts keepalive_counts;

  // open streams by id, newest last
  int next_stream_id = 1;
  std::map<int, ArmStream*> arm_streams;
  std::map<int, KeepAliveStream*> keepalive_streams;

  // delayed acknowledgements
  std::multimap<Clock::time_point, std::pair<int, ArmTele>> delayed;
  std::condition_variable sched_cv;
  bool stopping = false;
  std::thread scheduler;
  int reading = 0;                   // streams whose reads have not ended
  std::vector<std::thread> waiters;  // answers held until the streams' reads have ended

  class ArmService;
  class SessionService;
  std::unique_ptr<ArmService> arm_service;
  std::unique_ptr<SessionService> session_service;
  std::unique_ptr<grpc::Server> server;
};

// A stream the fake records: registered under an id while open, its call and
// its opening, half-closing and finishing counted.
template <class Self, class Req, class Resp>
class TrackedStream : public QueuedStream<Req, Resp> {
 protected:
  using Streams = std::map<int, Self*> FakeCloud::Impl::*;
  using Counts = StreamCounts FakeCloud::Impl::*;

  // streams and counts are member pointers into Impl, so one template serves both the arm and the
  // keep-alive maps and counters.
  TrackedStream(FakeCloud::Impl* impl, grpc::CallbackServerContext* ctx, const char* method, Streams streams,
                Counts counts)
      : impl_(impl), ctx_(ctx), method_(method), streams_(streams), counts_(counts) {}

  // Called by the derived constructor once the stream is whole: from here on
  // other threads may find it.
  void Track(Self* self) {
    // The id, the call record, the registration and the counts are all set under one lock, so a
    // waiter never sees a stream counted before it can be found.
    std::lock_guard<std::mutex> lock(impl_->mu);
    id_ = impl_->next_stream_id++;
    impl_->calls.push_back(MakeCallRecord(method_, ctx_));
    (impl_->*streams_)[id_] = self;
    ++(impl_->*counts_).opened;
    ++impl_->reading;
    impl_->Changed();
  }

  // False when the read failed: the stream is then ended.
  bool ReadOk(bool ok) {
    // A failed read takes one of three paths. If the client half-closed and end_on_half_close is
    // false, the stream stays open. If the read failed for another reason, such as this side's End
    // or a cancel, End(OK) runs and is ignored when End already ran. If the client half-closed and
    // the stream should end, End is deferred until the other streams' reads have ended.
    if (ok) return true;
    const bool half_closed = this->ClientHalfClosed(ctx_);
    bool end = true;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      if (half_closed) {
        ++(impl_->*counts_).half_closed;
        half_closed_ = true;
      }
      StopReading();
      impl_->Changed();
      end = impl_->end_on_half_close;
    }
    if (half_closed && !end) return false;  // ends when the client cancels it
    if (!half_closed) {
      this->End(grpc::Status::OK);
      return false;
    }
    // Ending this call may make the client cancel the others: not before
    // their half-closes have been seen.
    this->Ref();
    impl_->AfterStreamsRead([this] {
      this->End(grpc::Status::OK);
      this->Unref();
    });
    return false;
  }

  void OnCancel() override {
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      // A cancel that arrives after the half-close was seen is not counted as cancelled.
      if (!half_closed_) ++(impl_->*counts_).cancelled;
      impl_->Changed();
    }
    QueuedStream<Req, Resp>::OnCancel();
  }

  // Last library callback: removing the id here stops Newest and the scheduler from finding the
  // stream. The library's reference is then dropped, and extra holders keep the reactor alive
  // until they Unref.
  void OnDone() override {
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      (impl_->*streams_).erase(id_);
      ++(impl_->*counts_).finished;
      StopReading();  // a call this side ended has no read left
      impl_->Changed();
    }
    this->Unref();
  }

  FakeCloud::Impl* impl_;
  grpc::CallbackServerContext* ctx_;
  int id_ = 0;

 private:
  // Under impl_->mu.
  void StopReading() {
    // Runs from both ReadOk and OnDone, so the flag keeps reading dropping by exactly one per
    // stream.
    if (read_ended_) return;
    read_ended_ = true;
    --impl_->reading;
  }
  bool read_ended_ = false;
  // Set only when the client's half-close was seen, which decides whether a later cancel is
  // counted.
  bool half_closed_ = false;  // under impl_->mu
  const char* method_;
  Streams streams_;
  Counts counts_;
};

class ArmStream : public TrackedStream<ArmStream, ArmTele, ArmTele> {
 public:
  ArmStream(FakeCloud::Impl* impl, grpc::CallbackServerContext* ctx)
      : TrackedStream(impl, ctx, kArmTeleStream, &FakeCloud::Impl::arm_streams,
                      &FakeCloud::Impl::arm_counts) {
    Track(this);
    StartRead(&in_);  // once the reactor is whole
  }

  void OnReadDone(bool ok) override {
    // Taken before any locking, so the observer gets a time close to the read's completion.
    const Clock::time_point read_at = Clock::now();
    if (!ReadOk(ok)) return;
    // Copied because the StartRead below may refill in_ while this callback is still running.
    ArmTele msg = in_;
    std::shared_ptr<const FakeCloud::ArmObserver> observer;
    bool paused = false;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      observer = impl_->arm_observer;
      paused = impl_->arm_reads_paused;
    }
    // A paused stream issues no further read, and nothing else restarts it. The unread data then
    // fills the stream's flow-control window.
    if (!paused) StartRead(&in_);
    // Called outside mu and before the message is recorded.
    if (observer) (*observer)(msg, read_at);
    AckScript script;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      impl_->arm_messages.push_back(msg);
      impl_->Changed();
      auto it = impl_->acks.find(msg.control_type());
      // A type with no script of its own uses default_ack. For example, a script with a 100 ms
      // delay for one type makes that type's acks go through Schedule, while other types are
      // answered at once.
      script = it != impl_->acks.end() ? it->second : impl_->default_ack;
    }
    // Acks from the service (of state reports) are not answered.
    if (msg.has_ack() || script.mode == AckScript::Mode::kNone) return;
    // The ack echoes the request's header and control type, and carries the request's count so the
    // client can match the ack to its request.
    ArmTele ack;
    *ack.mutable_req_header() = msg.req_header();
    ack.set_control_type(msg.control_type());
    ack.mutable_ack()->set_count(msg.req_header().count());
    ack.mutable_ack()->set_result(script.result);
    ack.mutable_ack()->set_errormsg(script.error_msg);
    if (script.delay.count() > 0) {
      // The timestamp is left unset here; the scheduler stamps it when the ack is actually sent.
      impl_->Schedule(id_, Clock::now() + script.delay, std::move(ack));
      return;
    }
    SetNow(ack.mutable_ack()->mutable_timestamp());
    // A false return, meaning the stream is finishing, drops the ack.
    Send(ack);
  }
};

class KeepAliveStream : public TrackedStream<KeepAliveStream, session_manage::UpdateSessionStateReq,
                                             session_manage::UpdateSessionStateResp> {
 public:
  KeepAliveStream(FakeCloud::Impl* impl, grpc::CallbackServerContext* ctx)
      : TrackedStream(impl, ctx, kUpdateSessionState, &FakeCloud::Impl::keepalive_streams,
                      &FakeCloud::Impl::keepalive_counts) {
    Track(this);
    StartRead(&in_);
  }

  // Each keep-alive is recorded first. With keepalive_end set, the stream ends with that status
  // and no read is restarted; otherwise the next read starts and the answer carries
  // keepalive_active.
  void OnReadDone(bool ok) override {
    if (!ReadOk(ok)) return;
    session_manage::UpdateSessionStateResp resp;
    std::optional<grpc::Status> end;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      impl_->keepalives.push_back(in_);
      impl_->Changed();
      resp.set_active(impl_->keepalive_active);
      end = impl_->keepalive_end;
    }
    if (end) {
      End(*end);
      return;
    }
    StartRead(&in_);
    Send(resp);
  }
};

class FakeCloud::Impl::ArmService : public arm_control::ArmControlStreamServer::CallbackService {
 public:
  explicit ArmService(Impl* impl) : impl_(impl) {}
  grpc::ServerBidiReactor<ArmTele, ArmTele>* ArmTeleStream(grpc::CallbackServerContext* ctx) override {
    // The reactor owns itself through its reference count and is freed by the last Unref after
    // OnDone.
    return new ArmStream(impl_, ctx);
  }

 private:
  Impl* impl_;
};

class FakeCloud::Impl::SessionService : public session_manage::SessionManageService::CallbackService {
  // Answers only when the client gives up on the call.
  class SilentReactor : public grpc::ServerUnaryReactor {
    // Never finishes on its own, so the client sees no answer until it cancels.
    void OnCancel() override { Finish(grpc::Status::CANCELLED); }
    void OnDone() override { delete this; }
  };

 public:
  explicit SessionService(Impl* impl) : impl_(impl) {}

  // Records the request, then either refuses it with open_error or answers with open_reply,
  // falling back to fresh random ids. A refused call leaves resp empty and last_session unchanged.
  // In silent mode the reply is still built and stored as last_session but never sent.
  grpc::ServerUnaryReactor* OpenSession(grpc::CallbackServerContext* ctx,
                                        const session_manage::OpenSessionReq* req,
                                        session_manage::OpenSessionResp* resp) override {
    grpc::Status status;
    bool silent = false;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      impl_->calls.push_back(MakeCallRecord(kOpenSession, ctx));
      impl_->open_requests.push_back(*req);
      silent = impl_->open_silent;
      status = impl_->open_error;
      if (status.ok()) {
        if (impl_->open_reply) {
          *resp = *impl_->open_reply;
        } else {
          *resp->mutable_sessionid() = RandomUuid();
          *resp->mutable_token() = RandomUuid();
        }
        impl_->last_session = *resp;
      }
      impl_->Changed();
    }
    if (silent) return new SilentReactor();
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    // The default reactor is finished at once, so the answer goes out without waiting for
    // anything.
    reactor->Finish(status);
    return reactor;
  }

  grpc::ServerUnaryReactor* CloseSession(grpc::CallbackServerContext* ctx,
                                         const session_manage::CloseSessionReq* req,
                                         google::protobuf::Empty*) override {
    grpc::Status status;
    bool silent = false;
    {
      std::lock_guard<std::mutex> lock(impl_->mu);
      impl_->calls.push_back(MakeCallRecord(kCloseSession, ctx));
      impl_->close_requests.push_back(*req);
      status = impl_->close_error;
      silent = impl_->close_silent;
      impl_->Changed();
    }
    if (silent) return new SilentReactor();
    grpc::ServerUnaryReactor* reactor = ctx->DefaultReactor();
    // With close_awaits_streams at 0 this finishes inline; otherwise a waiter thread finishes the
    // call later.
    impl_->AfterStreamsRead([reactor, status] { reactor->Finish(status); });
    return reactor;
  }

  grpc::ServerBidiReactor<session_manage::UpdateSessionStateReq, session_manage::UpdateSessionStateResp>*
  UpdateSessionState(grpc::CallbackServerContext* ctx) override {
    return new KeepAliveStream(impl_, ctx);
  }

 private:
  Impl* impl_;
};

FakeCloud::Impl::Impl(Options opts) : options(opts) {
  arm_service = std::make_unique<ArmService>(this);
  session_service = std::make_unique<SessionService>(this);
  std::shared_ptr<grpc::ServerCredentials> creds;
  if (options.tls) {
    // Certificates are read only for TLS; a missing directory or file throws out of the
    // constructor.
    const std::string dir = CertDir();
    grpc::SslServerCredentialsOptions ssl;
    ssl.pem_key_cert_pairs.push_back({ReadFile(dir + "/server.key"), ReadFile(dir + "/server.pem")});
    creds = grpc::SslServerCredentials(ssl);
  } else {
    creds = grpc::InsecureServerCredentials();
  }
  grpc::ServerBuilder builder;
  // Port 0 lets the system pick a free port, which the builder writes into port.
  builder.AddListeningPort("127.0.0.1:0", creds, &port);
  builder.RegisterService(arm_service.get());
  builder.RegisterService(session_service.get());
  // The clients ping every 10 s, also without calls; a default server would
  // answer that with GOAWAY "too_many_pings".
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  // Pings at least 1 s apart are accepted.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
  // 0 removes the limit on bad pings before the server closes the connection.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  if (options.stream_window > 0) {
    // Turning off bandwidth probing keeps the window from growing past stream_window.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    builder.AddChannelArgument(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, options.stream_window);
  }
  server = builder.BuildAndStart();
  if (server == nullptr || port == 0) throw std::runtime_error("fake cloud: server did not start");
  // Started only after the server is up; it touches only delayed and arm_streams, under mu.
  scheduler = std::thread([this] { RunScheduler(); });
}

// The scheduler is stopped first, so no more acks are sent. Waiters return at once because
// stopping is set. Shutdown with an already-passed deadline cancels every open call, and Wait
// returns once all their callbacks are done.
FakeCloud::Impl::~Impl() {
  {
    std::lock_guard<std::mutex> lock(mu);
    stopping = true;
    sched_cv.notify_all();
  }
  scheduler.join();
  JoinWaiters();
  // Cancels what is still open; returns once every call is done.
  server->Shutdown(std::chrono::system_clock::now());
  server->Wait();
  JoinWaiters();  // any that the last callbacks started
}

// Holds mu except while sending. It sleeps until the earliest ack is due and rechecks after every
// wake, so spurious wakes and earlier acks added meanwhile are handled. Example: acks due at
// now+50 ms and now+20 ms are sent in the order 20 ms, then 50 ms.
void FakeCloud::Impl::RunScheduler() {
  std::unique_lock<std::mutex> lock(mu);
  while (!stopping) {
    if (delayed.empty()) {
      sched_cv.wait(lock);
      continue;
    }
    auto it = delayed.begin();
    if (Clock::now() < it->first) {
      sched_cv.wait_until(lock, it->first);
      continue;
    }
    // The entry is moved out before erase, since erase invalidates it.
    auto [stream_id, msg] = std::move(it->second);
    delayed.erase(it);
    auto s = arm_streams.find(stream_id);
    if (s == arm_streams.end()) continue;  // the stream has ended meanwhile
    ArmStream* stream = s->second;
    // The reference keeps the reactor alive if OnDone runs while Send proceeds without mu.
    stream->Ref();
    lock.unlock();
    SetNow(msg.mutable_ack()->mutable_timestamp());
    stream->Send(msg);
    stream->Unref();
    lock.lock();
  }
}

// ---- FakeCloud

FakeCloud::FakeCloud(Options options) : impl_(std::make_unique<Impl>(options)) {}
// Impl is complete in this file, so the unique_ptr can delete it here.
FakeCloud::~FakeCloud() = default;

int FakeCloud::port() const { return impl_->port; }
bool FakeCloud::tls() const { return impl_->options.tls; }
std::string FakeCloud::target() const { return "127.0.0.1:" + std::to_string(impl_->port); }

// Writes the global client configuration. The CA bundle variable is set, overwriting any old
// value, whenever TEST_CERT_DIR is non-empty, whatever tls() is.
void FakeCloud::ConfigureClients() const {
  conf::EnvsConfig& envs = conf::Get().EnvsConfig;
  envs.TunnelOutter.Addr.Url = target();
  envs.TunnelOutter.Addr.IsSecure = tls();
  envs.SessionServer.Addr.Url = target();
  envs.SessionServer.Addr.IsSecure = tls();
  if (const char* dir = std::getenv("TEST_CERT_DIR"); dir != nullptr && *dir != '\0') {
    setenv("TELEOP_TEST_CA_BUNDLE", (std::string(dir) + "/ca.pem").c_str(), 1);
  }
}

void FakeCloud::SetOpenSessionReply(const session_manage::OpenSessionResp& reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->open_reply = reply;
}

void FakeCloud::ClearOpenSessionReply() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->open_reply.reset();
}

// Read by each OpenSession as it arrives, so it applies from the next call on.
void FakeCloud::SetOpenSessionError(const grpc::Status& status) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->open_error = status;
}

void FakeCloud::SetCloseSessionError(const grpc::Status& status) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->close_error = status;
}

void FakeCloud::SetOpenSessionSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->open_silent = silent;
}

// Read after each arm message; clearing it does not restart a stream that has already stopped
// reading.
void FakeCloud::SetArmReadsPaused(bool paused) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->arm_reads_paused = paused;
}

void FakeCloud::SetCloseSessionSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->close_silent = silent;
}

// Read when a CloseSession or a half-closed stream's End is deferred; waits already running keep
// their old value.
void FakeCloud::SetCloseSessionAwaitsStreams(milliseconds wait) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->close_awaits_streams = wait;
}

// Read when a failed read is handled, so it applies to half-closes seen from then on.
void FakeCloud::SetEndOnHalfClose(bool end) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->end_on_half_close = end;
}

void FakeCloud::SetKeepAliveActive(bool active) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->keepalive_active = active;
}

void FakeCloud::SetKeepAliveEnd(const grpc::Status& status) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->keepalive_end = status;
}

void FakeCloud::ClearKeepAliveEnd() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->keepalive_end.reset();
}

// Streams are collected with a reference under mu and ended outside it. End may run Finish, whose
// callbacks such as OnDone take impl_->mu.
void FakeCloud::EndKeepAliveStreams(const grpc::Status& status) {
  std::vector<KeepAliveStream*> streams;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (auto& [id, s] : impl_->keepalive_streams) {
      s->Ref();
      streams.push_back(s);
    }
  }
  for (KeepAliveStream* s : streams) {
    s->End(status);
    s->Unref();
  }
}

session_manage::OpenSessionResp FakeCloud::LastSession() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->last_session;
}

void FakeCloud::SetAck(arm_control::ControlType type, const AckScript& script) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->acks[type] = script;
}

void FakeCloud::SetDefaultAck(const AckScript& script) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->default_ack = script;
}

// Returns the count it used, e.g. 1 then 2, or 10 after SetNextStateCount(10). It returns 0 when
// no arm stream is open or the newest one is finishing. The token is copied only when the last
// session has one.
int64_t FakeCloud::PushState(const arm_control::StateData& state) {
  ArmTele msg;
  ArmStream* stream = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    stream = impl_->Newest(impl_->arm_streams);
    if (stream == nullptr) return 0;
    arm_control::ReqHeader* header = msg.mutable_req_header();
    header->set_count(impl_->next_state_count++);
    if (impl_->last_session.has_token()) *header->mutable_token() = impl_->last_session.token();
  }
  SetNow(msg.mutable_req_header()->mutable_timestamp());
  *msg.mutable_req_massage()->mutable_state_data() = state;
  bool sent = stream->Send(msg);
  stream->Unref();
  return sent ? msg.req_header().count() : 0;
}

void FakeCloud::SetNextStateCount(int64_t count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->next_state_count = count;
}

// Sends on the newest stream only; older open streams get nothing.
bool FakeCloud::Push(const ArmTele& msg) {
  ArmStream* stream = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    stream = impl_->Newest(impl_->arm_streams);
  }
  if (stream == nullptr) return false;
  bool sent = stream->Send(msg);
  stream->Unref();
  return sent;
}

// Each stream's queued messages are written before its Finish, since End waits for the queue to
// drain.
void FakeCloud::EndArmStreams(const grpc::Status& status) {
  std::vector<ArmStream*> streams;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (auto& [id, s] : impl_->arm_streams) {
      s->Ref();
      streams.push_back(s);
    }
  }
  for (ArmStream* s : streams) {
    s->End(status);
    s->Unref();
  }
}

void FakeCloud::SetArmObserver(ArmObserver observer) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An empty function is stored as null, so OnReadDone skips the call entirely.
  impl_->arm_observer = observer ? std::make_shared<const ArmObserver>(std::move(observer)) : nullptr;
}

std::vector<ArmTele> FakeCloud::ArmMessages() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->arm_messages;
}

std::vector<ArmTele> FakeCloud::ArmMessages(arm_control::ControlType type) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<ArmTele> out;
  for (const ArmTele& m : impl_->arm_messages) {
    // Messages with an ack set are left out, so the service's answers to state reports are not
    // counted as requests of their type.
    if (m.control_type() == type && !m.has_ack()) out.push_back(m);
  }
  return out;
}

std::vector<ArmTele> FakeCloud::ArmAcks() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<ArmTele> out;
  for (const ArmTele& m : impl_->arm_messages) {
    if (m.has_ack()) out.push_back(m);
  }
  return out;
}

std::vector<session_manage::OpenSessionReq> FakeCloud::OpenSessionRequests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->open_requests;
}

std::vector<session_manage::CloseSessionReq> FakeCloud::CloseSessionRequests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->close_requests;
}

std::vector<session_manage::UpdateSessionStateReq> FakeCloud::KeepAlives() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->keepalives;
}

std::vector<CallRecord> FakeCloud::Calls() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->calls;
}

std::vector<CallRecord> FakeCloud::Calls(const std::string& method) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<CallRecord> out;
  for (const CallRecord& c : impl_->calls) {
    if (c.method == method) out.push_back(c);
  }
  return out;
}

StreamCounts FakeCloud::ArmStreams() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->arm_counts;
}

StreamCounts FakeCloud::KeepAliveStreams() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->keepalive_counts;
}

// Scripts, last_session and next_state_count are kept. Counts restart with opened equal to the
// streams still registered, so open() stays right. Example: with 2 arm streams open, the counts
// become opened 2 and finished 0, and open() reaches 0 once both finish.
void FakeCloud::ClearRecords() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->arm_messages.clear();
  impl_->open_requests.clear();
  impl_->close_requests.clear();
  impl_->keepalives.clear();
  impl_->calls.clear();
  impl_->arm_counts = StreamCounts{.opened = static_cast<int>(impl_->arm_streams.size())};
  impl_->keepalive_counts = StreamCounts{.opened = static_cast<int>(impl_->keepalive_streams.size())};
  impl_->Changed();
}

// pred runs without mu, since it usually calls record accessors that take mu. The generation is
// read before pred runs, so an event during pred makes the loop check again instead of sleeping.
// pred is always checked once more at the deadline, and at least once even with a zero timeout.
bool FakeCloud::WaitUntil(const std::function<bool()>& pred, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock<std::mutex> lock(impl_->mu);
  for (;;) {
    const uint64_t seen = impl_->generation;
    lock.unlock();
    if (pred()) return true;
    lock.lock();
    if (impl_->generation != seen) continue;
    if (!impl_->cv.wait_until(lock, deadline, [&] { return impl_->generation != seen; })) {
      lock.unlock();
      return pred();
    }
  }
}

bool FakeCloud::WaitForArmMessages(arm_control::ControlType type, size_t n, milliseconds timeout) const {
  // Each check copies the filtered message list, and the wait ends once at least n match.
  return WaitUntil([&] { return ArmMessages(type).size() >= n; }, timeout);
}

bool FakeCloud::WaitForArmAcks(size_t n, milliseconds timeout) const {
  return WaitUntil([&] { return ArmAcks().size() >= n; }, timeout);
}

bool FakeCloud::WaitForOpenSessions(size_t n, milliseconds timeout) const {
  return WaitUntil([&] { return OpenSessionRequests().size() >= n; }, timeout);
}

bool FakeCloud::WaitForCloseSessions(size_t n, milliseconds timeout) const {
  return WaitUntil([&] { return CloseSessionRequests().size() >= n; }, timeout);
}

bool FakeCloud::WaitForKeepAlives(size_t n, milliseconds timeout) const {
  return WaitUntil([&] { return KeepAlives().size() >= n; }, timeout);
}

}  // namespace teleop::fake_cloud
