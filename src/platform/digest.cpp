/*
 * Hashes bytes with libsodium's keyless generic hash and spells the 32-byte digest as hex.
 */
#include "platform/digest.h"

#include <sodium.h>

namespace lx {

std::string ContentHash(std::string_view bytes) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(sizeof out * 2, '0');
  for (size_t i = 0; i < sizeof out; ++i) {
    // High four bits first: byte 0x3f becomes '3' then 'f'.
    hex[i * 2] = kHex[out[i] >> 4];
    hex[i * 2 + 1] = kHex[out[i] & 15];
  }
  return hex;
}

}  // namespace lx
