/*
 * Compares two decoded pictures sample by sample and renders the outcome as a text line or as
 * JSON. DiffPictures reads samples only when the shapes agree and both maps are present; otherwise
 * the counts stay zero and same_shape is false. Both renderers therefore test same_shape before
 * they use the counts.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "diff/record_diff.h"

namespace vxtools {
namespace {

std::string Shape(const png_file& png) {
  char text[96];
  std::snprintf(text, sizeof text, "%ux%u, %u-bit, colour type %u", png.width, png.height,
                png.bit_depth, png.color_type);
  return text;
}

// Sample i of a row, at the picture's bit depth (16-bit little-endian).
uint32_t SampleAt(const unsigned char* row, uint64_t i, unsigned depth) {
  if (depth == 16) return row[2 * i] | (static_cast<uint32_t>(row[2 * i + 1]) << 8);
  if (depth == 8) return row[i];
  // Smaller samples are packed with the leftmost in the high bits. At depth 2, sample 5 starts at
  // bit 10: byte 1, shift 8 - 2 - 2 = 4, mask 3. Depths 1, 2 and 4 divide 8, so a sample never
  // crosses a byte.
  const uint64_t bit = i * depth;
  const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
  return (row[bit / 8] >> shift) & ((1u << depth) - 1);
}

}  // namespace

PictureDiff DiffPictures(const png_file& a, const png_file& b) {
  PictureDiff diff;
  diff.shape_a = Shape(a);
  diff.shape_b = Shape(b);
  if (a.width != b.width || a.height != b.height || a.bit_depth != b.bit_depth ||
      a.color_type != b.color_type || !a.map || !b.map) {
    diff.same_shape = false;
    return diff;
  }
  // Widened before multiplying, so that large dimensions do not wrap at 32 bits.
  const uint64_t per_row = static_cast<uint64_t>(a.width) * a.channels;
  diff.samples = per_row * a.height;
  for (uint32_t y = 0; y < a.height; ++y) {
    const unsigned char* ra = a.map + static_cast<uint64_t>(y) * a.row_bytes;
    const unsigned char* rb = b.map + static_cast<uint64_t>(y) * b.row_bytes;
    // Whole rows first: most rows of two similar pictures are the same.
    if (std::memcmp(ra, rb, a.row_bytes) == 0) continue;
    for (uint64_t i = 0; i < per_row; ++i) {
      // Signed and wide, because B may be the smaller: 16-bit samples give deltas from -65535 to
      // 65535, where unsigned subtraction would wrap.
      const int64_t delta = static_cast<int64_t>(SampleAt(rb, i, b.bit_depth)) -
                            static_cast<int64_t>(SampleAt(ra, i, a.bit_depth));
      if (delta == 0) continue;
      // The first difference seeds both bounds. Starting from zero would report deltas 3 and 7 as
      // "0 to 7".
      if (diff.differing == 0) {
        // Turns a sample index into a pixel column: with 3 channels, sample 16 belongs to x 5.
        diff.first_x = static_cast<uint32_t>(i / a.channels);
        diff.first_y = y;
        diff.min_delta = diff.max_delta = delta;
      }
      if (delta < diff.min_delta) diff.min_delta = delta;
      if (delta > diff.max_delta) diff.max_delta = delta;
      ++diff.differing;
    }
  }
  return diff;
}

std::string PictureLine(const PictureDiff& p) {
  if (!p.same_shape) return "picture: shapes differ: " + p.shape_a + " vs " + p.shape_b;
  if (p.differing == 0) return "picture: same samples";
  char text[200];
  std::snprintf(text, sizeof text,
                "picture: %llu of %llu samples differ, by %lld to %lld, first at x %u, y %u",
                static_cast<unsigned long long>(p.differing),
                static_cast<unsigned long long>(p.samples), static_cast<long long>(p.min_delta),
                static_cast<long long>(p.max_delta), p.first_x, p.first_y);
  return text;
}

Json::Value PictureJson(const PictureDiff& p) {
  Json::Value out(Json::objectValue);
  out["same"] = p.same();
  out["same_shape"] = p.same_shape;
  out["a"] = p.shape_a;
  out["b"] = p.shape_b;
  if (p.same_shape) {
    out["samples"] = Json::UInt64(p.samples);
    out["differing"] = Json::UInt64(p.differing);
    // With no differing sample, the deltas and the position have no meaning, so their keys are
    // left out.
    if (p.differing) {
      out["min_delta"] = Json::Int64(p.min_delta);
      out["max_delta"] = Json::Int64(p.max_delta);
      out["first_x"] = p.first_x;
      out["first_y"] = p.first_y;
    }
  }
  return out;
}

}  // namespace vxtools
