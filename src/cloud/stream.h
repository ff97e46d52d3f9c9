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
//   send and read.

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <atomic>
#include <chrono>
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

  BidiStream(std::shared_ptr<util::Context> cancel, std::unique_ptr<grpc::ClientContext> ctx,
             std::unique_ptr<Call> call)
      : cancel_(std::move(cancel)), ctx_(std::move(ctx)), call_(std::move(call)) {
    callback_ = cancel_->OnCancel([ctx = ctx_.get()] { ctx->TryCancel(); });
  }
  ~BidiStream() {
    cancel_->RemoveCallback(callback_);
    Close();
  }
  BidiStream(const BidiStream&) = delete;
  BidiStream& operator=(const BidiStream&) = delete;

  // Sends one message; false after the half-close or when the call is over.
  bool Send(const W& msg) {
    std::lock_guard<std::mutex> lock(send_mu_);
    if (half_closed_.load() || closed_) return false;
    return call_->Write(msg);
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

  // How the call ended; OK while it has not.
  grpc::Status Status() const {
    std::lock_guard<std::mutex> lock(status_mu_);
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
};

}  // namespace teleop::cloud
