#pragma once
// Mails of the embedded backend are text files in an outbox folder; the admin
// tool lists them and follows their links.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lx::cloud::local {

inline constexpr const char* kMailVerifyEmail = "verifyEmail";
inline constexpr const char* kMailResetPassword = "resetPassword";
inline constexpr const char* kLinkScheme = "lumavex-cloud://action";

struct OutboxMail {
  std::filesystem::path file;
  std::string to;
  std::string subject;
  std::string kind;
  std::string link;
  int64_t time_ms = 0;
};

bool WriteMail(const std::filesystem::path& dir, const std::string& to, const std::string& kind,
               const std::string& token, int64_t now_ms, std::string* error);
// Oldest first.
std::vector<OutboxMail> ListOutbox(const std::filesystem::path& dir);

struct ActionLink {
  std::string mode;
  std::string code;
};
std::optional<ActionLink> ParseActionLink(const std::string& link);

}  // namespace lx::cloud::local
