// A structured-light reference picture: the speckle a depth camera's
// projector throws on a flat wall, as its IR camera sees it.
#ifndef VXPNG_TOOLS_SPECKLE_PATTERN_H
#define VXPNG_TOOLS_SPECKLE_PATTERN_H

#include <cstdint>
#include <vector>

namespace vxtools {

// width x height 16-bit grey samples, little-endian, rows top to bottom:
// a dim, noisy background with many small bright dots of varying size and
// intensity, fading towards the corners; 10-bit samples in the top bits.
// Integer arithmetic and a fixed generator only, so the same arguments
// give the same bytes everywhere.
std::vector<unsigned char> SpecklePattern(uint32_t width, uint32_t height, uint64_t seed);

}  // namespace vxtools

#endif  // VXPNG_TOOLS_SPECKLE_PATTERN_H
