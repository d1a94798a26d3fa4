#pragma once
// Secrets of the sign-in service, shared by every backend that stores accounts:
// random ids and tokens, token hashes, password hashes, and the checks of what
// a player types. Nothing here touches storage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cloud/result.h"

namespace lx::cloud {

// Hex text of n random bytes from the system's secure source.
std::string RandomHex(size_t n);
// A random account id of letters and digits.
std::string RandomUid();
// A random whole number in [lo, hi] from the secure source.
int64_t RandomInRange(int64_t lo, int64_t hi);
// Hex of an unkeyed BLAKE2b hash: tokens are stored only as hashes.
std::string HashToken(std::string_view token);

// A one-time token (mail links, sessions) is usable while it is unused and its
// expiry lies ahead.
inline bool TokenUsable(bool used, int64_t expires_ms, int64_t now_ms) { return !used && now_ms < expires_ms; }

struct PasswordCost {
  uint64_t opslimit = 2;                 // libsodium's interactive level
  size_t memlimit = 64u * 1024u * 1024u;
};
// Argon2id. The password itself is never stored or logged. Fails (kUnknown) when the
// hash cannot be made (no memory for it).
Result<std::string> HashPassword(std::string_view password, const PasswordCost& cost);
bool VerifyPassword(const std::string& stored_hash, std::string_view password);
// Spends the time of one VerifyPassword against a hash of this cost, so an unknown
// address answers as slowly as a wrong password.
void SpendVerifyTime(std::string_view password, const PasswordCost& cost);
// Accepted passwords: 6 to 1024 bytes.
bool PasswordStrongEnough(std::string_view password);
bool LooksLikeEmail(std::string_view email);
std::string LowerAscii(std::string s);
// The form addresses are stored and compared in.
inline std::string NormaliseEmail(std::string_view email) { return LowerAscii(std::string(email)); }
// The one answer to a wrong password and to an address without an account alike.
inline constexpr const char* kWrongCredentials = "The e-mail address or password is incorrect.";

}  // namespace lx::cloud
