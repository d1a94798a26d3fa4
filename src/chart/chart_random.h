#pragma once
// The generator behind "#RANDOM n". It is ours (splitmix64 with unbiased
// bounded draws) rather than a standard distribution, so that one seed gives
// the same branches on every platform and a replay can rebuild the chart.
#include <cstdint>

namespace lx {

class ChartRandom {
 public:
  explicit ChartRandom(uint64_t seed = 0) : seed_(seed), state_(seed) {}

  uint64_t seed() const { return seed_; }

  // Uniform in [0, n); 0 when n is 0 or 1.
  int32_t Next(int32_t n) {
    if (n <= 1) return 0;
    const uint64_t bound = static_cast<uint64_t>(n);
    const uint64_t threshold = (0 - bound) % bound;  // rejects the biased low end
    uint64_t x;
    do {
      x = NextU64();
    } while (x < threshold);
    return static_cast<int32_t>(x % bound);
  }

 private:
  uint64_t NextU64() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t seed_;
  uint64_t state_;
};

}  // namespace lx
