#pragma once
// Content digests: what a chart or a replay file is known by.
#include <string>
#include <string_view>

namespace lx {

// BLAKE2b-256 of the bytes, 64 lower-case hex digits. Player songs' stored keys and chart
// hashes are made with it, so it must never change.
std::string ContentHash(std::string_view bytes);

}  // namespace lx
