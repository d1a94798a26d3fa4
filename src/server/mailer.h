#pragma once
// Hands the mails of the outbox to an SMTP relay, each once across every
// server on the database (rows are taken with SKIP LOCKED). A sent mail's
// body and link are cleared: the link holds a live token.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "server/options.h"

namespace lx::server {

class Mailer {
 public:
  explicit Mailer(const ServerOptions& o) : opts_(o) {}
  ~Mailer() { Stop(); }
  void Start();
  void Stop();
  void Wake();

 private:
  void Run();
  int SendSome();
  const ServerOptions& opts_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool woken_ = false;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace lx::server
