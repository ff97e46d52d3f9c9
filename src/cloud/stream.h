#pragma once

// One wrapper per bidirectional cloud stream of a session. The synchronous
// gRPC API aborts the process on two writes at once or a second half-close,
// and Finish must wait until the reads have reached the end of the call; the
// wrapper keeps those rules for every task that shares the stream:
// - sends are serialised, and none follows the half-close;
// - the half-close happens at most once;
// - Finish is taken once, by the reader when a read finds the end, or by
//   Close after the call has been cancelled and drained;
// - the session's cancellation cancels the call, which ends every blocking
//   send and read;
// - a send that the cloud does not take within the send bound (it has
//   stopped reading, so flow control holds the write) cancels the call: the
//   stream then counts as dead, and every task waiting on it goes on.

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/context.h"

namespace teleop::cloud {

// "rpc error: code = Unavailable desc = ..." as the cloud's peers print it.
std::string StatusText(const grpc::Status& status);
// Why a stream's reads ended: "EOF" when the cloud ended it with OK, else as
// StatusText.
std::string RecvEndText(const grpc::Status& status);

template <class W, class R>
class BidiStream {
 public:
  using Call = grpc::ClientReaderWriterInterface<W, R>;

  // How long a half-close waits for a send in progress; a send that the
  // cloud does not take ends with the cancellation instead.
  static constexpr std::chrono::seconds kCloseSendWait{1};

  // `send_bound` 0 leaves sends unbounded.
  BidiStream(std::shared_ptr<util::Context> cancel, std::unique_ptr<grpc::ClientContext> ctx,
             std::unique_ptr<Call> call, std::chrono::milliseconds send_bound = {})
      : cancel_(std::move(cancel)), ctx_(std::move(ctx)), call_(std::move(call)), send_bound_(send_bound) {
    callback_ = cancel_->OnCancel([ctx = ctx_.get()] { ctx->TryCancel(); });
    if (send_bound_.count() > 0) watchdog_ = std::thread([this] { WatchSends(); });
  }
  ~BidiStream() {
    cancel_->RemoveCallback(callback_);
    StopWatchdog();
    Close();
  }
  BidiStream(const BidiStream&) = delete;
  BidiStream& operator=(const BidiStream&) = delete;

  // Sends one message; false after the half-close or when the call is over.
  bool Send(const W& msg) {
    std::lock_guard<std::mutex> lock(send_mu_);
    if (half_closed_.load() || closed_) return false;
    send_started_.store(Now(), std::memory_order_relaxed);
    const bool ok = call_->Write(msg);
    send_started_.store(0, std::memory_order_relaxed);
    return ok;
  }

  // Tells the cloud that nothing more is sent; only the first call counts.
  void CloseSend() {
    std::unique_lock<std::mutex> lock(send_mu_, std::try_to_lock);
    for (const auto end = std::chrono::steady_clock::now() + kCloseSendWait; !lock.owns_lock();) {
      if (std::chrono::steady_clock::now() >= end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.try_lock();
    }
    if (half_closed_.load() || closed_) return;
    half_closed_.store(true);
    call_->WritesDone();
  }
  // Whether this side has half-closed the stream; the cloud's end of the
  // call may then be its answer to that.
  bool HalfClosed() const { return half_closed_.load(); }

  // The reader's next message; false once the call is over, and then Status()
  // tells how it ended. Only one task reads.
  bool Recv(R* msg) {
    if (finished_.load(std::memory_order_acquire)) return false;
    if (call_->Read(msg)) return true;
    Finish();
    return false;
  }

  // How the call ended; OK while it has not. A call cancelled for a stalled
  // send ended as DeadlineExceeded, whatever the library reports.
  grpc::Status Status() const {
    std::lock_guard<std::mutex> lock(status_mu_);
    if (stalled_.load() && finished_.load(std::memory_order_acquire)) {
      return grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED,
                          "stream send not taken within " + std::to_string(send_bound_.count()) + "ms");
    }
    return status_;
  }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // Ends the call when the reads have not: cancels it, drains what is left and
  // takes its status. For the session's clean-up, once no task uses the stream.
  void Close() {
    if (closed_.exchange(true)) return;
    if (finished_.load(std::memory_order_acquire)) return;
    ctx_->TryCancel();
    R rest;
    while (call_->Read(&rest)) {
    }
    Finish();
  }

 private:
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // Looks at the send in progress a few times per bound; sends themselves
  // only stamp their start, so the fast path stays two stores.
  void WatchSends() {
    const auto period = std::max(send_bound_ / 4, std::chrono::milliseconds(1));
    const int64_t bound = std::chrono::duration_cast<std::chrono::nanoseconds>(send_bound_).count();
    std::unique_lock<std::mutex> lock(watch_mu_);
    while (!watch_stop_) {
      watch_cv_.wait_for(lock, period);
      const int64_t started = send_started_.load(std::memory_order_relaxed);
      if (started == 0 || Now() - started < bound) continue;
      stalled_.store(true);
      ctx_->TryCancel();
      return;
    }
  }

  void StopWatchdog() {
    if (!watchdog_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(watch_mu_);
      watch_stop_ = true;
    }
    watch_cv_.notify_all();
    watchdog_.join();
  }

  void Finish() {
    grpc::Status status = call_->Finish();
    {
      std::lock_guard<std::mutex> lock(status_mu_);
      status_ = std::move(status);
    }
    finished_.store(true, std::memory_order_release);
  }

  std::shared_ptr<util::Context> cancel_;
  util::Context::CallbackId callback_ = 0;
  std::unique_ptr<grpc::ClientContext> ctx_;
  std::unique_ptr<Call> call_;
  std::mutex send_mu_;
  std::atomic<bool> half_closed_{false};  // set under send_mu_
  std::atomic<bool> closed_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex status_mu_;
  grpc::Status status_;

  const std::chrono::milliseconds send_bound_;
  std::atomic<int64_t> send_started_{0};  // steady nanoseconds of the send in progress, 0 when none
  std::atomic<bool> stalled_{false};
  std::mutex watch_mu_;
  std::condition_variable watch_cv_;
  bool watch_stop_ = false;  // under watch_mu_
  std::thread watchdog_;
};

}  // namespace teleop::cloud
