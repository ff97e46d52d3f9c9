/*
 * Measures gRPC round trips by sending numbered pose messages on the client's bidirectional arm
 * stream and waiting for the acknowledgement that carries the same count. The calling thread
 * sends, then waits on a condition variable. A reader thread receives each message, matches its
 * ack count against waiting_, stamps the arrival and wakes the sender. mu_ guards waiting_,
 * answered_ and got_, which both threads share.
 */
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cloud/grpc_client.h"
#include "cloud/stream.h"
#include "echo.h"
#include "sample_messages.h"

namespace teleop::bench {
namespace {

using arm_control::ArmTele;
using Stream = cloud::BidiStream<ArmTele, ArmTele>;

// The client's stream with a reader blocked in Recv, as the service's
// arm-stream receiver is; sends come from the caller's thread.
class GrpcEcho final : public Echo {
 public:
  // ConfigureClients on the fake cloud runs before the service's own client initialisation, which
  // takes its address from conf::Get(); an initialisation error aborts construction.
  explicit GrpcEcho(fake_cloud::FakeCloud& cloud) {
    cloud.ConfigureClients();
    cloud::Clients clients;
    const std::string err =
        cloud::InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &clients);
    if (!err.empty()) throw std::runtime_error("gRPC echo client: " + err);
    auto ctx = std::make_unique<grpc::ClientContext>();
    auto call = clients.armControlClient->ArmTeleStream(ctx.get());
    // The stream shares cancel_ with the destructor, which is how a reader blocked in Recv is
    // released.
    stream_ = std::make_unique<Stream>(cancel_, std::move(ctx), std::move(call));
    reader_ = std::thread([this] { Read(); });
  }

  // Half-close, then cancel, then join: the reader thread ends only when Recv returns false, so
  // the join waits for that.
  ~GrpcEcho() override {
    stream_->CloseSend();
    cancel_->Cancel();
    reader_.join();
  }

  void Run(const Pattern& pattern, size_t n, Samples* rtt) override {
    ArmTele msg = PoseMessage(0);
    const Pacer pacer(pattern.interval);
    for (size_t k = 0; k < kWarmUp + n; ++k) {
      pacer.Wait(k);
      msg.mutable_req_header()->set_count(static_cast<int64_t>(k));
      {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under the lock before the send, so an answer that arrives right after Send is
        // matched and not taken as stale.
        waiting_ = static_cast<int64_t>(k);
        got_ = false;
      }
      const Clock::time_point sent = Clock::now();
      if (!stream_->Send(msg)) throw std::runtime_error("gRPC echo: the stream ended");
      std::unique_lock<std::mutex> lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [this] { return got_; })) {
        throw std::runtime_error("gRPC echo: no answer within 5 s");
      }
      // Warm-up rounds pace and exchange but record nothing: with n = 1000, 1200 messages go out
      // and 1000 samples are kept.
      if (k >= kWarmUp) rtt->Add(answered_ - sent);
    }
  }

 private:
  void Read() {
    ArmTele msg;
    while (stream_->Recv(&msg)) {
      // Stamped before taking the lock, so waiting on the sender does not inflate the round trip.
      const Clock::time_point at = Clock::now();
      std::lock_guard<std::mutex> lock(mu_);
      // A late ack for count k-1 while waiting_ is k is dropped.
      if (msg.ack().count() != waiting_) continue;
      answered_ = at;
      got_ = true;
      cv_.notify_one();
    }
  }

  std::shared_ptr<util::Context> cancel_ = std::make_shared<util::Context>();
  std::unique_ptr<Stream> stream_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t waiting_ = -1;  // count whose answer is awaited
  Clock::time_point answered_;
  bool got_ = false;
};

}  // namespace

std::unique_ptr<Echo> NewGrpcEcho(fake_cloud::FakeCloud& cloud) { return std::make_unique<GrpcEcho>(cloud); }

}  // namespace teleop::bench
