// The benchmarks' baseline encoder, which the writer's is measured against
// in the same run: each row's filter chosen by the least sum of magnitudes,
// the rows deflated by ISA-L (or zlib) in batches.
#include "baseline_encode.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#else
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "out_buffer.h"
#include "png_bytes.h"
#include "png_rows.h"

namespace vxpng_baseline {
using namespace vxpng;
namespace {

// Filtered rows are handed to the compressor in batches of about this size.
constexpr size_t batch_target = size_t(256) << 10;
// Largest IDAT chunk written.
constexpr size_t idat_max = size_t(1) << 20;

inline unsigned magnitude(unsigned char v) {
  // Filtered bytes read as signed: small magnitudes either side of zero
  // compress well. The sign extension is the point here.
  const int s = static_cast<signed char>(v);  // NOLINT(bugprone-signed-char-misuse)
  return static_cast<unsigned>(s < 0 ? -s : s);
}

template <unsigned f>
inline int predict(int a, int b, int c) {
  if (f == 1) return a;
  if (f == 2) return b;
  if (f == 3) return (a + b) >> 1;
  if (f == 4) return int(paeth_predict(unsigned(a), unsigned(b), unsigned(c)));
  return 0;
}

// Filters row with filter f (prev: the row above, or a row of zeros) into
// out when out is not null; returns the sum of absolute differences.
template <unsigned f>
unsigned filter_row(const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp,
                    unsigned char *out) {
  unsigned sum = 0;
  const size_t head = std::min<size_t>(n, bpp);
  for (size_t i = 0; i < head; i++) {
    const unsigned char v = static_cast<unsigned char>(row[i] - predict<f>(0, prev[i], 0));
    sum += magnitude(v);
    if (out) out[i] = v;
  }
  for (size_t i = head; i < n; i++) {
    const unsigned char v =
        static_cast<unsigned char>(row[i] - predict<f>(row[i - bpp], prev[i], prev[i - bpp]));
    sum += magnitude(v);
    if (out) out[i] = v;
  }
  return sum;
}

unsigned filter_with(unsigned f, const unsigned char *row, const unsigned char *prev, size_t n,
                     unsigned bpp, unsigned char *out) {
  switch (f) {
    case 1:
      return filter_row<1>(row, prev, n, bpp, out);
    case 2:
      return filter_row<2>(row, prev, n, bpp, out);
    case 3:
      return filter_row<3>(row, prev, n, bpp, out);
    case 4:
      return filter_row<4>(row, prev, n, bpp, out);
  }
  return filter_row<0>(row, prev, n, bpp, out);
}

// Chooses a row's filter by the least sum of absolute differences and
// writes the filter byte and the filtered row to out (n + 1 bytes). zeros
// stands in for the row above the first.
void filter_best(const unsigned char *row, const unsigned char *prev, size_t n, unsigned bpp,
                 unsigned char *out, const unsigned char *zeros) {
  if (!prev) prev = zeros;
  unsigned best_f = 0, best = filter_with(0, row, prev, n, bpp, nullptr);
  for (unsigned f = 1; f <= 4; f++) {
    const unsigned sum = filter_with(f, row, prev, n, bpp, nullptr);
    if (sum < best) {
      best = sum;
      best_f = f;
    }
  }
  out[0] = static_cast<unsigned char>(best_f);
  filter_with(best_f, row, prev, n, bpp, out + 1);
}

#if VXPNG_WITH_ISAL
// ISA-L's deflate at levels 0-3 into a zlib stream.
class deflater {
 public:
  ~deflater() {
    std::free(stream_);
    std::free(level_buf_);
  }
  // Returns 0 or VXPNG_ENOMEM.
  int start(int level) {
    size_t level_size = 0;
    switch (level) {
      case 1:
        level_size = ISAL_DEF_LVL1_DEFAULT;
        break;
      case 2:
        level_size = ISAL_DEF_LVL2_DEFAULT;
        break;
      case 3:
        level_size = ISAL_DEF_LVL3_DEFAULT;
        break;
    }
    stream_ = static_cast<isal_zstream *>(std::malloc(sizeof *stream_));
    if (level_size) level_buf_ = static_cast<unsigned char *>(std::malloc(level_size));
    if (!stream_ || (level_size && !level_buf_)) return VXPNG_ENOMEM;
    isal_deflate_init(stream_);
    stream_->level = static_cast<uint32_t>(level);
    stream_->level_buf = level_buf_;
    stream_->level_buf_size = static_cast<uint32_t>(level_size);
    stream_->gzip_flag = IGZIP_ZLIB;
    return 0;
  }
  void input(unsigned char *p, size_t n, bool last) {
    stream_->next_in = p;
    stream_->avail_in = static_cast<uint32_t>(n);
    stream_->end_of_stream = last ? 1 : 0;
    last_ = last;
  }
  // Compresses into out (room bytes) and sets *written; *done once the
  // input is taken (or, after the last input, the stream has ended).
  int step(unsigned char *out, size_t room, size_t *written, bool *done) {
    stream_->next_out = out;
    stream_->avail_out = static_cast<uint32_t>(std::min<size_t>(room, UINT32_MAX));
    const uint32_t before = stream_->avail_out;
    // ISA-L fails only on a bad level, level buffer or flush type,
    // which the writer never passes.
    if (isal_deflate(stream_) != COMP_OK) return VXPNG_EINTERNAL;  // our own set-up is wrong
    *written = before - stream_->avail_out;
    *done = last_ ? ended() : stream_->avail_in == 0;
    return 0;
  }
  bool ended() const { return stream_->internal_state.state == ZSTATE_END; }

 private:
  isal_zstream *stream_ = nullptr;
  unsigned char *level_buf_ = nullptr;
  bool last_ = false;
};
#else
// zlib's deflate into a zlib stream, levels 0-3 mapped onto zlib's own:
// 0 its fastest, 1 its default (whose size the other levels are judged by),
// 2 and 3 smaller still.
class deflater {
 public:
  ~deflater() {
    if (started_) deflateEnd(&stream_);
  }
  int start(int level) {
    static const int zlib_level[4] = {1, 6, 8, 9};
    stream_ = z_stream{};
    // deflateInit fails only for want of memory here (the level and
    // the version are ours).
    const int r = deflateInit(&stream_, zlib_level[level]);
    if (r == Z_MEM_ERROR) return VXPNG_ENOMEM;
    if (r != Z_OK) return VXPNG_EINTERNAL;
    started_ = true;
    return 0;
  }
  void input(unsigned char *p, size_t n, bool last) {
    stream_.next_in = p;
    stream_.avail_in = static_cast<uInt>(n);
    last_ = last;
  }
  int step(unsigned char *out, size_t room, size_t *written, bool *done) {
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(std::min<size_t>(room, UINT32_MAX));
    const uInt before = stream_.avail_out;
    const int r = deflate(&stream_, last_ ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR only says no progress was possible, which the loop
    // never asks for; anything else is our own set-up gone wrong.
    if (r == Z_STREAM_END)
      ended_ = true;
    else if (r != Z_OK && r != Z_BUF_ERROR)
      return VXPNG_EINTERNAL;
    *written = before - stream_.avail_out;
    *done = last_ ? ended_ : stream_.avail_in == 0;
    return 0;
  }
  bool ended() const { return ended_; }

 private:
  z_stream stream_{};
  bool started_ = false, last_ = false, ended_ = false;
};
#endif

class encoder {
 public:
  ~encoder() {
    std::free(batch_);
    std::free(rows_);
  }
  int run(const vxpng_picture *pic, int level, unsigned char **png, size_t *png_size);

 private:
  int deflate_batch(size_t n, bool last);
  int flush_idat(bool all);

  deflater deflater_;
  unsigned char *batch_ = nullptr;  // filtered rows waiting for the compressor
  unsigned char *rows_ = nullptr;   // two big-endian rows and a row of zeros
  out_buffer zdata_;                // compressed data not yet in an IDAT
  out_buffer png_;
};

int encoder::deflate_batch(size_t n, bool last) {
  deflater_.input(batch_, n, last);
  for (;;) {
    if (!zdata_.reserve(64 << 10)) return VXPNG_ENOMEM;
    size_t written = 0;
    bool done = false;
    if (int e =
            deflater_.step(zdata_.data + zdata_.size, zdata_.cap - zdata_.size, &written, &done))
      return e;
    zdata_.size += written;
    if (done) break;
  }
  return flush_idat(last);
}

// Moves whole IDAT chunks from the compressed data to the datastream; with
// all, the rest too.
int encoder::flush_idat(bool all) {
  size_t at = 0;
  while (zdata_.size - at >= idat_max || (all && at < zdata_.size)) {
    const size_t n = std::min(idat_max, zdata_.size - at);
    if (!png_.chunk("IDAT", zdata_.data + at, n)) return VXPNG_ENOMEM;
    at += n;
  }
  std::memmove(zdata_.data, zdata_.data + at, zdata_.size - at);
  zdata_.size -= at;
  return 0;
}

int encoder::run(const vxpng_picture *pic, int level, unsigned char **png, size_t *png_size) {
  const unsigned bpp = filter_bpp_of(pic->color_type, pic->bit_depth);
  const size_t row_bytes = size_t(row_bytes_of(pic->width, pic->color_type, pic->bit_depth));
  const size_t raw_row = row_bytes + 1;
  const size_t batch_rows = std::max<size_t>(1, batch_target / raw_row);

  batch_ = static_cast<unsigned char *>(std::malloc(batch_rows * raw_row));
  rows_ = static_cast<unsigned char *>(std::calloc(3, row_bytes));
  if (!batch_ || !rows_) return VXPNG_ENOMEM;
  if (int e = deflater_.start(level)) return e;

  unsigned char ihdr[ihdr_length];
  store_be32(ihdr, pic->width);
  store_be32(ihdr + 4, pic->height);
  ihdr[8] = pic->bit_depth;
  ihdr[9] = pic->color_type;
  ihdr[10] = ihdr[11] = ihdr[12] = 0;
  if (!png_.append(png_signature, 8) || !png_.chunk("IHDR", ihdr, sizeof ihdr)) return VXPNG_ENOMEM;
  if (pic->color_type == 3 && !png_.chunk("PLTE", pic->palette, size_t(pic->palette_entries) * 3))
    return VXPNG_ENOMEM;

  // The map's 16-bit samples are little-endian; PNG rows are big-endian,
  // so such rows are filtered from a swapped copy.
  const auto *map = static_cast<const unsigned char *>(pic->map);
  unsigned char *swapped[2] = {rows_, rows_ + row_bytes};
  const unsigned char *zeros = rows_ + 2 * row_bytes;
  const unsigned char *prev = nullptr;
  size_t in_batch = 0;
  for (uint32_t y = 0; y < pic->height; y++) {
    const unsigned char *row = map + uint64_t(y) * row_bytes;
    if (pic->bit_depth == 16) {
      unsigned char *be = swapped[y & 1];
      le16_samples_to_be(be, row, row_bytes);
      row = be;
    }
    filter_best(row, prev, row_bytes, bpp, batch_ + in_batch * raw_row, zeros);
    prev = row;
    if (++in_batch == batch_rows) {
      if (int e = deflate_batch(in_batch * raw_row, y + 1 == pic->height)) return e;
      in_batch = 0;
    }
  }
  if (in_batch || !deflater_.ended()) {
    if (int e = deflate_batch(in_batch * raw_row, true)) return e;
  }
  if (!png_.chunk("IEND", nullptr, 0)) return VXPNG_ENOMEM;
  *png = png_.data;
  *png_size = png_.size;
  png_.data = nullptr;
  return VXPNG_OK;
}

}  // namespace

int baseline_encode(const vxpng_picture *picture, int level, unsigned char **png,
                    size_t *png_size) {
  encoder e;
  return e.run(picture, level, png, png_size);
}

}  // namespace vxpng_baseline
