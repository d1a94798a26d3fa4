/*
 * Replaces mail delivery with text files in a folder. WriteMail stores "Name: value" header lines,
 * a blank line and a body; ListOutbox reads the headers back, and ParseActionLink splits the link
 * that WriteMail built. Header names and link layout are therefore shared between writer and
 * readers and must change together.
 */
#include "platform/cloud/local/mail_outbox.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/cloud/common/credentials.h"
#include "platform/fs.h"

namespace lx::cloud::local {

bool WriteMail(const std::filesystem::path& dir, const std::string& to, const std::string& kind,
               const std::string& token, int64_t now_ms, std::string* error) {
  // The mails hold live reset links: only the player may read them.
  if (!fs::MakePrivateDir(dir)) {
    *error = "cannot make " + dir.string();
    return false;
  }
  const bool verify = kind == kMailVerifyEmail;
  const std::string link = std::string(kLinkScheme) + "?mode=" + kind + "&code=" + token;
  std::ostringstream body;
  body << "To: " << to << "\n"
       << "Subject: " << (verify ? "Verify your e-mail for Lumavex" : "Reset your Lumavex password") << "\n"
       << "Kind: " << kind << "\n"
       << "Date-Ms: " << now_ms << "\n"
       << "Link: " << link << "\n\n"
       << (verify ? "Follow the link to verify this address.\n"
                  : "Follow the link to choose a new password. If you did not ask for this, ignore this mail.\n");
  // The random part keeps apart two mails of one kind written in the same millisecond.
  const std::string name = std::to_string(now_ms) + "-" + kind + "-" + RandomHex(4) + ".txt";
  if (!fs::WriteTextAtomic(dir / name, body.str())) {
    *error = "cannot write " + (dir / name).string();
    return false;
  }
  return true;
}

std::vector<OutboxMail> ListOutbox(const std::filesystem::path& dir) {
  std::vector<OutboxMail> out;
  std::error_code ec;
  // A missing folder simply means no mail, not an error.
  if (!std::filesystem::is_directory(dir, ec)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::ifstream in(entry.path());
    OutboxMail m;
    m.file = entry.path();
    std::string line;
    // The blank line ends the headers, so body text is never taken for one. In "Kind: verifyEmail"
    // the colon is at 4 and the value starts at 6.
    while (std::getline(in, line) && !line.empty()) {
      auto colon = line.find(": ");
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon), val = line.substr(colon + 2);
      if (key == "To") m.to = val;
      else if (key == "Subject") m.subject = val;
      else if (key == "Kind") m.kind = val;
      else if (key == "Link") m.link = val;
      else if (key == "Date-Ms") m.time_ms = std::atoll(val.c_str());
    }
    out.push_back(std::move(m));
  }
  // Equal times fall back to the file path, which keeps the order repeatable.
  std::sort(out.begin(), out.end(), [](const OutboxMail& a, const OutboxMail& b) {
    return a.time_ms != b.time_ms ? a.time_ms < b.time_ms : a.file < b.file;
  });
  return out;
}

// Parameters may come in either order, unknown ones are ignored and a repeated one takes its last
// value. Nothing is percent-decoded. Both mode and code must be present.
std::optional<ActionLink> ParseActionLink(const std::string& link) {
  const std::string prefix = std::string(kLinkScheme) + "?";
  if (link.rfind(prefix, 0) != 0) return std::nullopt;
  ActionLink a;
  std::stringstream ss(link.substr(prefix.size()));
  std::string part;
  while (std::getline(ss, part, '&')) {
    auto eq = part.find('=');
    if (eq == std::string::npos) continue;
    std::string k = part.substr(0, eq), v = part.substr(eq + 1);
    if (k == "mode") a.mode = v;
    else if (k == "code") a.code = v;
  }
  if (a.mode.empty() || a.code.empty()) return std::nullopt;
  // The cast is needed because isxdigit is undefined for negative char values.
  for (char c : a.code)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return a;
}

}  // namespace lx::cloud::local
