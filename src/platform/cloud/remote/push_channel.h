#pragma once
// One WebSocket to the server for subscribed values (Boost.Beast).
#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lx::cloud::remote {

struct ServerAddress {
  bool tls = false;
  std::string host;
  std::string port;
  std::string base_path;  // "" or "/prefix"
};
// "http://host:port" or "https://host[:port][/prefix]"; nullopt when unusable.
bool ParseServerAddress(const std::string& url, ServerAddress* out, std::string* error);

class PushChannel {
 public:
  virtual ~PushChannel() = default;
  // Messages and the single close notice arrive on the runtime's thread.
  static std::shared_ptr<PushChannel> Make(boost::asio::io_context& ioc, const ServerAddress& addr,
                                           const std::string& ca_file,
                                           std::function<void(std::string)> on_message,
                                           std::function<void()> on_closed);
  // Blocks the calling thread (never the runtime's) until open or failed.
  virtual bool Connect(const std::string& bearer, int64_t timeout_ms, std::string* error) = 0;
  virtual void Send(std::string text) = 0;
  virtual void Close() = 0;
};

}  // namespace lx::cloud::remote
