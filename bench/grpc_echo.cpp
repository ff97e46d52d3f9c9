#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cloud/grpc_client.h"
#include "cloud/stream.h"
#include "echo.h"
#include "sample_messages.h"

namespace teleop::bench {

using arm_control::ArmTele;
using Stream = cloud::BidiStream<ArmTele, ArmTele>;

// The client's stream with a reader blocked in Recv, as the service's
// arm-stream receiver is; sends come from the caller's thread.
struct GrpcEcho::Impl {
  std::shared_ptr<util::Context> cancel = std::make_shared<util::Context>();
  std::unique_ptr<Stream> stream;
  std::thread reader;

  std::mutex mu;
  std::condition_variable cv;
  int64_t waiting = -1;  // count whose answer is awaited
  Clock::time_point answered;
  bool got = false;

  void Read() {
    ArmTele msg;
    while (stream->Recv(&msg)) {
      const Clock::time_point at = Clock::now();
      std::lock_guard<std::mutex> lock(mu);
      if (msg.ack().count() != waiting) continue;
      answered = at;
      got = true;
      cv.notify_one();
    }
  }
};

GrpcEcho::GrpcEcho(fake_cloud::FakeCloud& cloud) : impl_(std::make_unique<Impl>()) {
  cloud.ConfigureClients();
  cloud::Clients clients;
  const std::string err =
      cloud::InitArmControlStreamServerClient(conf::Get().EnvsConfig.TunnelOutter.Addr, &clients);
  if (!err.empty()) throw std::runtime_error("gRPC echo client: " + err);
  auto ctx = std::make_unique<grpc::ClientContext>();
  auto call = clients.armControlClient->ArmTeleStream(ctx.get());
  impl_->stream = std::make_unique<Stream>(impl_->cancel, std::move(ctx), std::move(call));
  impl_->reader = std::thread([i = impl_.get()] { i->Read(); });
}

GrpcEcho::~GrpcEcho() {
  impl_->stream->CloseSend();
  impl_->cancel->Cancel();
  impl_->reader.join();
}

void GrpcEcho::Run(const Pattern& pattern, size_t n, Samples* rtt) {
  Impl& i = *impl_;
  ArmTele msg = PoseMessage(0);
  const Pacer pacer(pattern.interval);
  for (size_t k = 0; k < kWarmUp + n; ++k) {
    pacer.Wait(k);
    msg.mutable_req_header()->set_count(static_cast<int64_t>(k));
    {
      std::lock_guard<std::mutex> lock(i.mu);
      i.waiting = static_cast<int64_t>(k);
      i.got = false;
    }
    const Clock::time_point sent = Clock::now();
    if (!i.stream->Send(msg)) throw std::runtime_error("gRPC echo: the stream ended");
    std::unique_lock<std::mutex> lock(i.mu);
    if (!i.cv.wait_for(lock, std::chrono::seconds(5), [&i] { return i.got; })) {
      throw std::runtime_error("gRPC echo: no answer within 5 s");
    }
    if (k >= kWarmUp) rtt->Add(i.answered - sent);
  }
}

}  // namespace teleop::bench
