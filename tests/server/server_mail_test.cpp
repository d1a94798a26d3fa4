// Mails handed to an SMTP relay: once, with the link, and not kept afterwards.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "server/admin.h"
#include "server_process.h"

namespace lx::server::testing {
namespace {

using cloud::Json;

// Just enough of a relay to take messages.
class FakeRelay {
 public:
  // Port 0 lets the system choose; getsockname then tells which port it was, for the --smtp-url of
  // the server under test.
  FakeRelay() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
  }
  ~FakeRelay() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  // Returns a copy under the lock, since the relay's thread may add a message at the same moment.
  std::vector<std::string> messages() {
    std::lock_guard lock(mu_);
    return got_;
  }

 private:
  void Loop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      // Handled on this same thread, so sessions are taken one after another and further clients
      // wait in the listen queue.
      if (c >= 0) Talk(c);
    }
  }
  static void Say(int c, const std::string& s) { (void)!write(c, s.data(), s.size()); }
  // Speaks the server side of one SMTP session. `buf` carries an unfinished line over to the next
  // read: "DA" followed by "TA\r\n" is still seen as DATA. `in_data` decides whether a line is a
  // command or message text.
  void Talk(int c) {
    Say(c, "220 relay\r\n");
    std::string buf, data;
    bool in_data = false;
    char tmp[4096];
    for (;;) {
      ssize_t n = read(c, tmp, sizeof tmp);
      if (n <= 0) break;
      buf.append(tmp, static_cast<size_t>(n));
      size_t eol;
      while ((eol = buf.find("\r\n")) != std::string::npos) {
        std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 2);
        if (in_data) {
          // A line with a single dot ends the message. It is stored before the 250 goes out, so
          // once the sender has its confirmation, messages() already contains the mail.
          if (line == ".") {
            in_data = false;
            std::lock_guard lock(mu_);
            got_.push_back(data);
            data.clear();
            Say(c, "250 queued\r\n");
          } else {
            // The CRLF becomes a plain newline, which the test relies on to find the end of the
            // link.
            data += line + "\n";
          }
          continue;
        }
        // A one-line reply offers no extensions, so the session stays a plain one.
        if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) Say(c, "250 relay\r\n");
        else if (line == "DATA") {
          in_data = true;
          Say(c, "354 go on\r\n");
        } else if (line == "QUIT") {
          Say(c, "221 bye\r\n");
          close(c);
          return;
        } else {
          // Sender, recipient and other commands are accepted unseen; the test judges the message
          // text alone.
          Say(c, "250 ok\r\n");
        }
      }
    }
    close(c);
  }
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> got_;
};

TEST(ServerMail, MailsGoToTheRelayOnceAndTheirLinksAreNotKept) {
  FakeRelay relay;
  auto dir = TempDir("mail");
  TestDatabase db;
  ServerProcess srv(db.conninfo(), dir / "s",
                    {"--smtp-url", "smtp://127.0.0.1:" + std::to_string(relay.port()), "--mail-from", "noreply@lumavex.test"});
  ASSERT_TRUE(srv.Start()) << srv.log();
  auto up = HttpCall("POST", srv.url() + "/v1/auth/signup", Json{{"email", "m@example.com"}, {"password", "secret-1"}}.dump());
  ASSERT_EQ(up.status, 200) << up.text;
  ASSERT_EQ(HttpCall("POST", srv.url() + "/v1/auth/verify-email", "{}", up.body["session"]["access_token"]).status, 200);
  // The request is answered without waiting for the mail, so this polls for up to 5 seconds (200
  // times 25 ms).
  for (int i = 0; i < 200 && relay.messages().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto got = relay.messages();
  ASSERT_EQ(got.size(), 1u) << srv.log();
  const std::string& m = got[0];
  EXPECT_NE(m.find("To: <m@example.com>"), std::string::npos) << m;
  EXPECT_NE(m.find("From: <noreply@lumavex.test>"), std::string::npos);
  EXPECT_NE(m.find("Subject: Verify your e-mail for Lumavex"), std::string::npos);
  const auto at = m.find(srv.url() + "/v1/auth/action?mode=verifyEmail&code=");
  ASSERT_NE(at, std::string::npos) << m;
  const std::string link = m.substr(at, m.find('\n', at) - at);

  // Sent once: the outbox keeps when, not the link.
  auto opened = ServerAdmin::Open(db.conninfo());
  ASSERT_TRUE(opened.ok()) << opened.message();
  auto admin = opened.take();
  auto rows = admin->Outbox().value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].link.empty());
  // Leaves time for a second sending to show up, if there were one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(relay.messages().size(), 1u);

  // The link in the mail works.
  auto q = link.find('?');
  auto code = link.substr(link.find("code=") + 5);
  // The mail's link carries mode and code in its query; here they are posted as JSON to the same
  // address without the query. The code is the last parameter, so it runs to the end of the link.
  auto follow = HttpCall("POST", link.substr(0, q), Json{{"mode", "verifyEmail"}, {"code", code}}.dump());
  EXPECT_EQ(follow.status, 200) << follow.text;
  // The token from before the verification is still accepted and shows the new state.
  auto me = HttpCall("GET", srv.url() + "/v1/auth/me", "", up.body["session"]["access_token"]);
  EXPECT_EQ(me.body["user"]["email_verified"], true);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace lx::server::testing
