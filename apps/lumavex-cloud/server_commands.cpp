/*
 * Runs one command against a server's database, or replays a mailed link over HTTP.
 * RunServerCommands dispatches on the first argument: a link goes to Follow and returns before a
 * database is opened, while the other commands share one admin connection. Listings go through a
 * common printer that hands each row to its own formatter, and the value of Fail becomes the exit
 * code. The arguments are indexed without tests, so the caller must have checked their number for
 * the command.
 */
#include "server_commands.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdio>

#include "commands.h"
#include "server/admin.h"

namespace lx::cloudtool {

namespace {

using cloud::Json;

// Write callback for libcurl. A body may arrive in several pieces without a terminating null, so
// each is appended by its length. Returning less than the full byte count would make curl abort
// the transfer.
size_t Collect(char* d, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(d, s * n);
  return s * n;
}

// A mail's link is followed at the server that sent it, as the player's browser would.
int Follow(const std::string& link, const std::string& new_password) {
  const auto q = link.find('?');
  if (q == std::string::npos || link.find("/v1/auth/action") == std::string::npos) return Fail("not a mail link of this server");
  std::string mode, code;
  // Walks the query pair by pair. For "?mode=verify&code=abc" the first pass cuts out
  // "mode=verify", the next starts just past the ampersand, and the last pair runs to the end of
  // the link. A repeated name keeps its last value.
  size_t pos = q + 1;
  while (pos <= link.size()) {
    size_t amp = link.find('&', pos);
    if (amp == std::string::npos) amp = link.size();
    const std::string kv = link.substr(pos, amp - pos);
    const auto eq = kv.find('=');
    if (kv.substr(0, eq) == "mode") mode = kv.substr(eq + 1);
    if (kv.substr(0, eq) == "code") code = kv.substr(eq + 1);
    pos = amp + 1;
  }
  const std::string body = Json{{"mode", mode}, {"code", code}, {"new_password", new_password}}.dump();
  const std::string url = link.substr(0, q);
  CURL* h = curl_easy_init();
  std::string out;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Without this curl would also accept other schemes it was built with, such as file.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // curl keeps the pointer and does not copy the text, so body has to live until the transfer is
  // over.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &out);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) return Fail(std::string("the server could not be reached: ") + curl_easy_strerror(rc));
  // Parsing with exceptions off turns a body that is not JSON into a discarded value, which fails
  // the is_object tests below and falls back to the bare status or "done".
  Json r = Json::parse(out, nullptr, false);
  if (status != 200) {
    if (r.is_object() && r.contains("error"))
      return Fail(r["error"].value("name", "Error") + ": " + r["error"].value("message", ""));
    return Fail("the server answered HTTP " + std::to_string(status));
  }
  std::printf("%s\n", r.is_object() ? r.value("result", "done").c_str() : "done");
  return 0;
}

}  // namespace

bool IsConnectionString(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0 || db.find('=') != std::string::npos;
}

int RunServerCommands(const std::string& conninfo, const std::vector<std::string>& args,
                      const std::function<std::string()>& read_password) {
  const std::string& cmd = args[0];
  if (cmd == "follow") {
    std::string password;
    if (args[1].find("mode=resetPassword") != std::string::npos) password = read_password();
    return Follow(args[1], password);
  }
  auto opened = server::ServerAdmin::Open(conninfo);
  if (!opened.ok()) return Fail("cannot open the server's database: " + opened.message());
  const std::unique_ptr<server::ServerAdmin> admin = opened.take();
  // Prints each row of a listing, or fails with the database's reason.
  auto print = [](const auto& listed, const auto& line) {
    if (!listed.ok()) return Fail(listed.message());
    for (const auto& row : listed.value()) line(row);
    return 0;
  };
  if (cmd == "outbox") {
    return print(admin->Outbox(), [](const server::OutboxRow& m) {
      std::printf("%lld\t%s\t%s\t%s\n", static_cast<long long>(m.ts_ms), m.to.c_str(), m.kind.c_str(), m.link.c_str());
    });
  }
  if (cmd == "serverinfo") {
    if (args[1] == "get") {
      auto r = admin->ReadTree("ServerInfo");
      // A read has three outcomes: failure, a value, or nothing stored. The last is no error; it
      // prints "(none)" and exits 0.
      if (r.failed()) return Fail(r.message());
      std::printf("%s\n", r.ok() ? r.value().dump(2).c_str() : "(none)");
      return 0;
    }
    return ChangeServerInfo(args, admin->ReadTree("ServerInfo"),
                            [&](const Json& v) { return admin->WriteTree("ServerInfo", v); });
  }
  if (cmd == "achievements") {
    return print(admin->Achievements(), [](const std::vector<std::string>& a) {
      std::printf("%s\t%s\t%s\t%s\n", a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str());
    });
  }
  if (cmd == "analytics") {
    long long limit = 1000;
    if (args.size() == 2) {
      auto n = Integer(args[1]);
      if (!n || *n < 1) return Fail("LIMIT must be a whole number of 1 or more");
      limit = *n;
    }
    return print(admin->AnalyticsRows(limit), [](const std::vector<std::string>& r) {
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(), r[3].c_str(), r[4].c_str(),
                  r[5].c_str());
    });
  }
  // The account listing is reached by elimination, not by name, so a new command needs its own
  // branch above this line.
  return print(admin->Accounts(), [](const server::AccountSummary& a) {
    PrintAccount(a.uid, a.email, a.anonymous, a.email_verified, a.providers);
  });
}

}  // namespace lx::cloudtool
