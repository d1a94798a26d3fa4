/*
 * Moves unsent rows of mail_outbox to an SMTP relay from one background thread. Run calls SendSome
 * in a loop; SendSome locks up to 20 rows in one transaction, passes each to SendOne, which builds
 * the message and lets libcurl speak SMTP, and notes the outcome on the row before it commits. A
 * full batch is followed by the next at once, otherwise the thread waits for Wake or for five
 * seconds.
 */
#include "server/mailer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/cloud/common/credentials.h"
#include "platform/log.h"
#include "server/pg.h"

namespace lx::server {

namespace {

constexpr const char* kTag = "Server";
// A row whose attempts reach this number no longer matches the query in SendSome and stays unsent
// in the table.
constexpr int kMaxAttempts = 5;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Payload {
  std::string text;
  size_t at = 0;
};

// libcurl calls this until it returns 0, which ends the message. With 100 bytes left and room for
// 64, it hands over 64, then 36, then 0; `at` carries the position between calls.
size_t ReadPayload(char* out, size_t size, size_t n, void* p) {
  auto* pl = static_cast<Payload*>(p);
  const size_t len = std::min(size * n, pl->text.size() - pl->at);
  std::memcpy(out, pl->text.data() + pl->at, len);
  pl->at += len;
  return len;
}

std::string DateHeader() {
  char buf[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// One message; false with the reason on failure. Addresses were checked when the
// mail was made (no spaces or control characters), so they cannot add headers.
bool SendOne(const ServerOptions& o, const std::string& to, const std::string& subject, const std::string& body,
             int64_t id, std::string* why) {
  CURL* h = curl_easy_init();
  if (!h) {
    *why = "libcurl could not start";
    return false;
  }
  Payload pl;
  pl.text = "Date: " + DateHeader() + "\r\nTo: <" + to + ">\r\nFrom: <" + o.mail_from + ">\r\nMessage-ID: <lumavex-" +
            std::to_string(id) + "-" + cloud::RandomHex(6) + "@" + o.mail_from.substr(o.mail_from.find('@') + 1) +
            ">\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
  // SMTP lines end in CR LF while the bodies use a bare newline, so "a\nb" goes out as "a\r\nb".
  for (char c : body) {
    if (c == '\n') pl.text += "\r\n";
    else pl.text += c;
  }
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  const std::string from = "<" + o.mail_from + ">";
  curl_easy_setopt(h, CURLOPT_URL, o.smtp_url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Signals are process-wide, so libcurl must not use them for its timeouts on a thread other than
  // the main one.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  // A relay on another machine is spoken to over TLS.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(o.smtp_url.rfind("smtps://", 0) == 0 ? CURLUSESSL_ALL
                                                                                               : CURLUSESSL_TRY));
  if (!o.smtp_user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, o.smtp_user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, o.smtp_password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl keeps this pointer and the one to pl without copying what they point to, so both must
  // live until curl_easy_perform returns.
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadPayload);
  curl_easy_setopt(h, CURLOPT_READDATA, &pl);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  const CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) *why = curl_easy_strerror(rc);
  return rc == CURLE_OK;
}

}  // namespace

void Mailer::Start() {
  if (opts_.smtp_url.empty() || running_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
}

void Mailer::Stop() {
  if (!running_.exchange(false)) return;
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Mailer::Wake() {
  std::lock_guard lock(mu_);
  woken_ = true;
  cv_.notify_all();
}

int Mailer::SendSome() {
  pg::Conn c(opts_.conninfo);
  int sent = 0;
  // The row locks last until Commit, so another server running the same query skips the rows being
  // sent here.
  pg::Tx tx(c);
  auto r = c.Exec(
      "SELECT id, to_addr, subject, body FROM mail_outbox WHERE sent_ms IS NULL AND attempts < $1 "
      "ORDER BY id LIMIT 20 FOR UPDATE SKIP LOCKED",
      {kMaxAttempts});
  for (int i = 0; i < r.size(); ++i) {
    std::string why;
    const int64_t id = r.i64(i, 0);
    if (SendOne(opts_, r.text(i, 1), r.text(i, 2), r.text(i, 3), id, &why)) {
      c.Exec("UPDATE mail_outbox SET sent_ms = $1, body = '', link = '' WHERE id = $2", {NowMs(), id});
      ++sent;
    } else {
      c.Exec("UPDATE mail_outbox SET attempts = attempts + 1 WHERE id = $1", {id});
      LogFailed(kTag, "SendMail", why);
    }
  }
  tx.Commit();
  if (sent > 0) LogInfo(kTag, std::to_string(sent) + " mail(s) handed to the relay");
  return r.size();
}

void Mailer::Run() {
  while (running_) {
    int taken = 0;
    try {
      taken = SendSome();
    } catch (const std::exception& e) {
      LogFailed(kTag, "SendMail", e.what());
    }
    // SendSome returns the rows taken, not the mails sent: 20 means more may be waiting, 7 means
    // the outbox is drained. After an exception it stays 0, so a failing database is retried after
    // the wait and not in a tight loop.
    if (taken >= 20) continue;
    std::unique_lock lock(mu_);
    // A Wake that came while mails were being sent has left woken_ true, so the wait ends at once.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return woken_ || !running_; });
    woken_ = false;
  }
}

}  // namespace lx::server
