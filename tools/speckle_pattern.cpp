#include "speckle_pattern.h"

#include <algorithm>

namespace vxtools {
namespace {

// splitmix64: small, fast and the same on every platform.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }

 private:
  uint64_t state_;
};

// Dot profiles: blurred spots of three sizes, weights out of 256.
constexpr int kSmall[3][3] = {{40, 110, 40}, {110, 256, 110}, {40, 110, 40}};
constexpr int kLarge[5][5] = {{4, 24, 40, 24, 4},
                              {24, 110, 180, 110, 24},
                              {40, 180, 256, 180, 40},
                              {24, 110, 180, 110, 24},
                              {4, 24, 40, 24, 4}};

constexpr uint32_t kBackground = 1280;  // dark level of the wall
constexpr uint32_t kNoise = 256;        // background noise, 0 to kNoise - 1
// The sensor delivers 10-bit samples, stored in the top bits of 16.
constexpr uint32_t kSampleMask = 0xFFC0;

// Brightness out of 256 at (x, y): full in the middle, about 60 % in the
// corners, as a lens and a projector both fall off.
uint32_t Vignette(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const int64_t dx = 2 * int64_t{x} - width, dy = 2 * int64_t{y} - height;
  const int64_t r2 = dx * dx + dy * dy;
  const int64_t max_r2 = int64_t{width} * width + int64_t{height} * height;
  return static_cast<uint32_t>(256 - (100 * r2) / max_r2);
}

}  // namespace

std::vector<unsigned char> SpecklePattern(uint32_t width, uint32_t height, uint64_t seed) {
  Generator random(seed);
  std::vector<uint32_t> level(size_t{width} * height);
  for (uint32_t& v : level) v = kBackground + random.Below(kNoise);

  // About one dot per 22 pixels, as a dense speckle projector gives.
  const size_t dots = level.size() / 22;
  for (size_t i = 0; i < dots; ++i) {
    const uint32_t cx = random.Below(width), cy = random.Below(height);
    const uint32_t peak = (6000 + random.Below(34000)) * Vignette(cx, cy, width, height) / 256;
    const bool large = random.Below(4) == 0;
    const int radius = large ? 2 : 1;
    for (int dy = -radius; dy <= radius; ++dy) {
      for (int dx = -radius; dx <= radius; ++dx) {
        const int64_t x = int64_t{cx} + dx, y = int64_t{cy} + dy;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const int weight = large ? kLarge[dy + 2][dx + 2] : kSmall[dy + 1][dx + 1];
        level[size_t(y) * width + size_t(x)] += peak * weight / 256;
      }
    }
  }

  std::vector<unsigned char> map(level.size() * 2);
  for (size_t i = 0; i < level.size(); ++i) {
    const uint32_t v = std::min<uint32_t>(level[i], 65535) & kSampleMask;
    map[2 * i] = static_cast<unsigned char>(v);
    map[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  return map;
}

}  // namespace vxtools
