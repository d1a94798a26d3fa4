/*
 * Makes ids, tokens and password hashes with libsodium and checks typed addresses and passwords.
 * Each function that calls the library runs EnsureSodium first, so callers need no set-up step.
 * HashPassword produces the text that VerifyPassword later reads, and SpendVerifyTime uses both to
 * imitate a failed sign-in. The dummy hashes kept there are the only data shared between calls,
 * and a mutex guards them.
 */
#include "platform/cloud/common/credentials.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace lx::cloud {

namespace {
void EnsureSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no secure random source: nothing here can work
  });
}
}  // namespace

std::string RandomHex(size_t n) {
  EnsureSodium();
  std::string bytes(n, '\0');
  randombytes_buf(bytes.data(), n);
  // sodium_bin2hex also writes a closing NUL, which pop_back removes: 16 bytes need a 33-character
  // buffer and give 32 digits.
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()), n);
  hex.pop_back();
  return hex;
}

std::string RandomUid() {
  EnsureSodium();
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string uid(28, 'A');
  // The alphabet has 62 characters; its array is one longer because of the NUL, which must never
  // be drawn.
  for (char& c : uid) c = kAlphabet[randombytes_uniform(62)];
  return uid;
}

int64_t RandomInRange(int64_t lo, int64_t hi) {
  EnsureSodium();
  if (hi <= lo) return lo;
  // For [1, 6] span is 6 and UINT64_MAX % 6 is 3, so limit is UINT64_MAX - 3, a multiple of 6. The
  // four values from there up are drawn again, because keeping them would favour the low results.
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  // Rejection sampling keeps every value equally likely.
  const uint64_t limit = span == 0 ? 0 : UINT64_MAX - UINT64_MAX % span;
  uint64_t v = 0;
  do {
    randombytes_buf(&v, sizeof v);
  } while (span != 0 && v >= limit);
  return lo + static_cast<int64_t>(span == 0 ? v : v % span);
}

std::string HashToken(std::string_view token) {
  EnsureSodium();
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

// Costs below libsodium's minimum are raised to it instead of failing. The resulting text carries
// the salt and the cost, so VerifyPassword needs neither.
Result<std::string> HashPassword(std::string_view password, const PasswordCost& cost) {
  EnsureSodium();
  char buf[crypto_pwhash_STRBYTES];
  const unsigned long long ops = std::max<unsigned long long>(cost.opslimit, crypto_pwhash_argon2id_OPSLIMIT_MIN);
  const size_t mem = std::max<size_t>(cost.memlimit, crypto_pwhash_argon2id_MEMLIMIT_MIN);
  if (crypto_pwhash_str_alg(buf, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return Result<std::string>::Fail(ErrorCode::kUnknown, "password hashing failed");
  return Result<std::string>::Ok(buf);
}

bool VerifyPassword(const std::string& stored_hash, std::string_view password) {
  EnsureSodium();
  if (stored_hash.empty()) return false;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

void SpendVerifyTime(std::string_view password, const PasswordCost& cost) {
  // One hash per cost, made on first use.
  static std::mutex mu;
  static std::map<std::pair<uint64_t, size_t>, std::string> dummies;
  std::string dummy;
  {
    // The lock is held while a missing hash is made, so threads arriving together make it once.
    // The copy lets the slow verification run after the lock is released.
    std::lock_guard lock(mu);
    std::string& h = dummies[{cost.opslimit, cost.memlimit}];
    if (h.empty())
      if (auto made = HashPassword(RandomHex(16), cost); made.ok()) h = made.take();
    dummy = h;
  }
  (void)VerifyPassword(dummy, password);
}

bool PasswordStrongEnough(std::string_view password) { return password.size() >= 6 && password.size() <= 1024; }

bool LooksLikeEmail(std::string_view e) {
  if (e.size() < 3 || e.size() > 254) return false;
  const size_t at = e.find('@');
  if (at == std::string_view::npos || at == 0 || e.find('@', at + 1) != std::string_view::npos) return false;
  for (unsigned char c : e)
    if (c <= 0x20 || c == 0x7f) return false;
  const std::string_view domain = e.substr(at + 1);
  const size_t dot = domain.find('.');
  return dot != std::string_view::npos && dot > 0 && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos;
}

// Bytes outside A to Z stay as they are, so UTF-8 text is not damaged and the locale plays no
// part.
std::string LowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace lx::cloud
