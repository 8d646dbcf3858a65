#include "fast_encode.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "adler.h"
#include "out_buffer.h"
#include "part_table.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "row_filter.h"
#include "run_deflate.h"

namespace vxpng {
namespace {

// Filtered rows are deflated in blocks of about this size: each block has
// its own Huffman code, so the code follows the picture's regions. Levels 2
// and 3 use smaller blocks, whose codes follow closer.
constexpr size_t block_target = size_t(256) << 10, fine_block_target = size_t(64) << 10;
// Largest IDAT chunk written.
constexpr size_t idat_max = size_t(1) << 20;
// Levels 0 and 1 build their Huffman codes from every fifth literal (five
// shares no factor with any pixel size, so every byte of a pixel is seen).
constexpr unsigned literal_sample = 5;
// Level 0: larger blocks, counted from every thirteenth literal.
constexpr unsigned coarse_literal_sample = 13;
constexpr size_t coarse_block_target = size_t(1) << 20;
// Map bytes that make another encoding thread worth starting.
constexpr uint64_t thread_min_bytes = uint64_t(512) << 10;
// Most parts a picture is cut into.
constexpr unsigned max_parts = 1024;

// zlib's raw deflate at its level 9, ending each part with a full flush:
// level 3 keeps its output where it is the smaller.
class zlib_coder {
public:
    zlib_coder(out_buffer &out, int level) : out_(out)
    {
        ok_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~zlib_coder()
    {
        if (ok_) deflateEnd(&z_);
    }
    zlib_coder(const zlib_coder &) = delete;
    zlib_coder &operator=(const zlib_coder &) = delete;
    bool ok() const { return ok_; }
    // flush: Z_NO_FLUSH, Z_FULL_FLUSH (a part's end) or Z_FINISH.
    bool add(const unsigned char *p, size_t n, int flush)
    {
        z_.next_in = const_cast<unsigned char *>(p); // zlib's interface is not const
        z_.avail_in = static_cast<uInt>(n);
        for (;;) {
            if (!out_.reserve(size_t(64) << 10)) return false;
            z_.next_out = out_.data + out_.size;
            z_.avail_out = static_cast<uInt>(std::min<size_t>(out_.cap - out_.size, UINT32_MAX));
            const uInt before = z_.avail_out;
            const int r = deflate(&z_, flush);
            if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
            out_.size += before - z_.avail_out;
            if (z_.avail_in == 0 && z_.avail_out != 0 && (flush != Z_FINISH || r == Z_STREAM_END))
                return true;
        }
    }

private:
    out_buffer &out_;
    z_stream z_{};
    bool ok_ = false;
};

// Which filters the rows may use, and how finely their costs are taken.
struct filter_plan {
    unsigned filters = all_filters;
    unsigned step = 1;
};

// Rows sampled to choose the plan: one in 64, from 4 to 16.
constexpr uint32_t plan_rows_min = 4, plan_rows_max = 16, plan_row_spacing = 64;

// The bits an order-0 entropy coder would spend on bytes counted in hist.
double entropy_bits(const uint64_t *hist)
{
    uint64_t total = 0;
    double sum = 0;
    for (unsigned b = 0; b < 256; b++) {
        total += hist[b];
        if (hist[b]) sum -= double(hist[b]) * std::log2(double(hist[b]));
    }
    return total ? sum + double(total) * std::log2(double(total)) : 0;
}

// Filters sampled rows each way (the least-sum choice per row, or one
// filter for every row) and keeps the way whose bytes would code
// smallest. The least sum of magnitudes picks well on smooth depth, but on
// pictures of few sample values (10-bit speckle in 16 bits) one filter for
// all rows codes much smaller. Level 0 only weighs single filters, which
// then need no choice per row.
int choose_filters(const vxpng_picture *pic, int level, filter_plan *plan)
{
    plan->step = level == 1 ? 4 : 1;
    const unsigned bpp = filter_bpp_of(pic->color_type, pic->bit_depth);
    const size_t row_bytes = size_t(row_bytes_of(pic->width, pic->color_type, pic->bit_depth));
    const size_t stride = row_bytes + 2 * row_pad;
    struct freer {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, freer> rows(static_cast<unsigned char *>(std::calloc(4, stride)));
    if (!rows) return VXPNG_ENOMEM;
    unsigned char *cur = rows.get() + row_pad, *prev = cur + stride, *zeros = cur + 2 * stride,
                  *out = cur + 3 * stride;
    const auto *map = static_cast<const unsigned char *>(pic->map);
    auto load_row = [&](unsigned char *to, uint32_t y) {
        const unsigned char *src = map + uint64_t(y) * row_bytes;
        if (pic->bit_depth == 16) le16_samples_to_be(to, src, row_bytes);
        else std::memcpy(to, src, row_bytes);
    };
    const unsigned ways[6] = {all_filters, 1u << 0, 1u << 1, 1u << 2, 1u << 3, 1u << 4};
    double best = 0;
    const uint32_t samples = std::min(
        pic->height, std::max(plan_rows_min, std::min(plan_rows_max, pic->height / plan_row_spacing)));
    for (unsigned w = level == 0 ? 1 : 0; w < 6; w++) {
        uint64_t hist[256] = {};
        for (uint32_t k = 0; k < samples; k++) {
            const uint32_t y = static_cast<uint32_t>(uint64_t(pic->height) * k / samples);
            load_row(cur, y);
            if (y) load_row(prev, y - 1);
            filter_row(cur, y ? prev : zeros, row_bytes, bpp, ways[w], plan->step, out);
            for (size_t i = 1; i <= row_bytes; i++) hist[out[i]]++;
        }
        const double bits = entropy_bits(hist);
        if (w == (level == 0 ? 1u : 0u) || bits < best) {
            best = bits;
            plan->filters = ways[w];
        }
    }
    return VXPNG_OK;
}

// One part: rows [first, end) filtered and deflated into data.
struct part_job {
    uint32_t first = 0, end = 0;
    out_buffer data;   // the part's deflate stream
    out_buffer chunks; // its IDAT chunks, all but a last part's last one
    size_t tail = 0;   // a last part's bytes left for the closing chunk
    uint32_t adler = 1;
    uint64_t raw = 0; // filtered bytes
    int rc = VXPNG_OK;
};

const unsigned char zlib_heads[4][2] = {{0x78, 0x01}, {0x78, 0x01}, {0x78, 0x5E}, {0x78, 0xDA}};

// Writes IDAT chunks of at most idat_max bytes holding bytes [from, to) of
// the pieces joined, then extra (extra_n bytes) in the last chunk.
bool write_idat(out_buffer &out, const chunk_piece *pieces, size_t count, size_t from, size_t to,
                const unsigned char *extra, size_t extra_n)
{
    size_t piece = 0, at = from;
    while (piece < count && at >= pieces[piece].size) at -= pieces[piece++].size;
    size_t left = to - from;
    if (!out.reserve(left + extra_n + 12 * (left / idat_max + 1))) return false;
    while (left || extra_n) {
        const size_t n = std::min(idat_max - extra_n, left);
        const bool closing = n == left;
        unsigned char head[8];
        store_be32(head, static_cast<uint32_t>(n + (closing ? extra_n : 0)));
        std::memcpy(head + 4, "IDAT", 4);
        uint32_t crc = crc_update(crc_start(), head + 4, 4);
        out.append(head, 8);
        for (size_t want = n; want;) {
            const chunk_piece &p = pieces[piece];
            const size_t take = std::min(want, p.size - at);
            const auto *bytes = static_cast<const unsigned char *>(p.data) + at;
            crc = crc_update(crc, bytes, take);
            out.append(bytes, take);
            want -= take;
            at += take;
            if (at == p.size) {
                piece++;
                at = 0;
            }
        }
        if (closing && extra_n) {
            crc = crc_update(crc, extra, extra_n);
            out.append(extra, extra_n);
            extra_n = 0;
        }
        store_be32(head, crc);
        out.append(head, 4);
        left -= n;
    }
    return true;
}

// The part's stream bytes: the zlib header before the first part's data.
size_t part_pieces(const part_job &job, bool first, int level, chunk_piece *pieces)
{
    size_t n = 0;
    if (first) pieces[n++] = {zlib_heads[level], 2};
    pieces[n++] = {job.data.data, job.data.size};
    return n;
}

class part_encoder {
public:
    part_encoder(const vxpng_picture *pic, const filter_plan &plan, int level, bool last)
        : pic_(pic), plan_(plan), level_(level), last_(last)
    {}
    int run(part_job &job);

private:
    bool flush(part_job &job, bool end);

    const vxpng_picture *pic_;
    filter_plan plan_;
    int level_;
    bool last_;
    unsigned char *block_ = nullptr;
    size_t fill_ = 0;
    std::unique_ptr<run_deflater> runs_;
    std::unique_ptr<zlib_coder> zlib_;
    out_buffer zlib_data_;
};

bool part_encoder::flush(part_job &job, bool end)
{
    job.adler = adler_update(job.adler, block_, fill_);
    job.raw += fill_;
    bool ok;
    ok = runs_->block(block_, fill_, end && last_);
    if (ok && end) ok = last_ ? runs_->finish() : runs_->sync();
    if (ok && zlib_) ok = zlib_->add(block_, fill_, end ? (last_ ? Z_FINISH : Z_FULL_FLUSH) : Z_NO_FLUSH);
    fill_ = 0;
    return ok;
}

int part_encoder::run(part_job &job)
{
    const vxpng_picture *pic = pic_;
    const unsigned bpp = filter_bpp_of(pic->color_type, pic->bit_depth);
    const size_t row_bytes = size_t(row_bytes_of(pic->width, pic->color_type, pic->bit_depth));
    const size_t raw_row = row_bytes + 1;
    const size_t target = level_ == 0 ? coarse_block_target : level_ == 1 ? block_target : fine_block_target;
    const size_t block_rows = std::max<size_t>(1, target / raw_row);
    const size_t stride = row_bytes + 2 * row_pad;

    // Three padded rows (this one, the one above, zeros) and the block.
    struct freer {
        void operator()(unsigned char *p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, freer> rows(static_cast<unsigned char *>(std::calloc(3, stride)));
    std::unique_ptr<unsigned char, freer> block(
        static_cast<unsigned char *>(std::malloc(block_rows * raw_row + row_pad)));
    if (!rows || !block) return VXPNG_ENOMEM;
    block_ = block.get();
    runs_.reset(new (std::nothrow) run_deflater(job.data, level_ == 0   ? coarse_literal_sample
                                                          : level_ == 1 ? literal_sample
                                                                        : 1));
    if (!runs_) return VXPNG_ENOMEM;
    if (level_ == 3) {
        zlib_.reset(new (std::nothrow) zlib_coder(zlib_data_, 9));
        if (!zlib_ || !zlib_->ok()) return VXPNG_ENOMEM;
    }

    unsigned char *cur = rows.get() + row_pad, *prev = cur + stride;
    const unsigned char *zeros = cur + 2 * stride;
    const auto *map = static_cast<const unsigned char *>(pic->map);
    for (uint32_t y = job.first; y < job.end; y++) {
        // 16-bit samples are little-endian in the map, big-endian in PNG.
        const unsigned char *src = map + uint64_t(y) * row_bytes;
        if (pic->bit_depth == 16) le16_samples_to_be(cur, src, row_bytes);
        else std::memcpy(cur, src, row_bytes);
        // A later part's first row must not depend on the row above, which
        // another part holds: None or Sub only. The picture's first row
        // has zeros above it and may use any filter.
        const bool part_start = y == job.first;
        unsigned allowed = plan_.filters;
        if (part_start && y != 0)
            allowed =
                (allowed & filters_without_prev) ? allowed & filters_without_prev : filters_without_prev;
        filter_row(cur, part_start ? zeros : prev, row_bytes, bpp, allowed, plan_.step, block_ + fill_);
        fill_ += raw_row;
        std::swap(cur, prev);
        if (fill_ + raw_row > block_rows * raw_row && y + 1 < job.end && !flush(job, false))
            return VXPNG_ENOMEM;
    }
    if (!flush(job, true)) return VXPNG_ENOMEM;
    if (zlib_ && zlib_data_.size < job.data.size) swap(job.data, zlib_data_);
    return VXPNG_OK;
}

// Encodes the part and cuts its stream into IDAT chunks, on the part's
// thread; a last part keeps back the bytes of its closing chunk, which
// takes the Adler-32 of all parts once they are done.
void encode_part(const vxpng_picture *pic, const filter_plan &plan, int level, bool first, bool last,
                 part_job &job)
{
    part_encoder e(pic, plan, level, last);
    job.rc = e.run(job);
    if (job.rc) return;
    chunk_piece pieces[2];
    const size_t count = part_pieces(job, first, level, pieces);
    const size_t total = job.data.size + (first ? 2 : 0);
    job.tail = last ? std::min(total, idat_max - 4) : 0;
    if (!write_idat(job.chunks, pieces, count, 0, total - job.tail, nullptr, 0)) job.rc = VXPNG_ENOMEM;
}

// Encodes every job, on up to threads threads (the calling one included).
void encode_parts(const vxpng_picture *pic, const filter_plan &plan, int level, part_job *jobs, size_t count,
                  unsigned threads)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < count;)
            encode_part(pic, plan, level, k == 0, k + 1 == count, jobs[k]);
    };
    std::vector<std::thread> helpers;
    // A thread is worth its start only with enough rows to encode: at
    // least thread_min_bytes of the map each.
    const uint64_t map_bytes = row_bytes_of(pic->width, pic->color_type, pic->bit_depth) * pic->height;
    const size_t worth =
        size_t(std::max<uint64_t>(1, std::min<uint64_t>(count, map_bytes / thread_min_bytes)));
    const size_t extra = std::min<size_t>({threads, count, worth}) - 1;
    for (size_t t = 0; t < extra; t++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no thread to be had: the calling thread does the rest
        }
    }
    work();
    for (std::thread &t : helpers) t.join();
}

} // namespace

int fast_encode(const vxpng_picture *pic, const encode_settings &settings, unsigned char **png,
                size_t *png_size)
{
    const unsigned parts = std::max(1u, std::min({settings.parts, max_parts, pic->height}));
    std::unique_ptr<part_job[]> jobs(new (std::nothrow) part_job[parts]);
    if (!jobs) return VXPNG_ENOMEM;
    for (unsigned k = 0; k < parts; k++) {
        jobs[k].first = static_cast<uint32_t>(uint64_t(pic->height) * k / parts);
        jobs[k].end = static_cast<uint32_t>(uint64_t(pic->height) * (k + 1) / parts);
    }
    filter_plan plan;
    if (int e = choose_filters(pic, settings.level, &plan)) return e;
    encode_parts(pic, plan, settings.level, jobs.get(), parts, std::max(1u, settings.threads));
    for (unsigned k = 0; k < parts; k++)
        if (jobs[k].rc) return jobs[k].rc;

    out_buffer out;
    unsigned char ihdr[ihdr_length];
    store_be32(ihdr, pic->width);
    store_be32(ihdr + 4, pic->height);
    ihdr[8] = pic->bit_depth;
    ihdr[9] = pic->color_type;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!out.append(png_signature, 8) || !out.chunk("IHDR", ihdr, sizeof ihdr)) return VXPNG_ENOMEM;
    if (pic->color_type == 3 && !out.chunk("PLTE", pic->palette, size_t(pic->palette_entries) * 3))
        return VXPNG_ENOMEM;

    // The zlib stream: header, the parts in order, the Adler-32 of all, in
    // the parts' own IDAT chunks and a closing one.
    std::vector<image_part> table;
    try {
        table.resize(parts);
    } catch (const std::bad_alloc &) {
        return VXPNG_ENOMEM;
    }
    uint32_t adler = 1;
    uint64_t stream_size = 2;
    size_t chunk_bytes = 0;
    for (unsigned k = 0; k < parts; k++) {
        table[k] = {jobs[k].first, stream_size};
        adler = adler_combine(adler, jobs[k].adler, jobs[k].raw);
        stream_size += jobs[k].data.size;
        chunk_bytes += jobs[k].chunks.size;
    }
    if (parts > 1 && !write_part_table(out, table.data(), table.size())) return VXPNG_ENOMEM;
    if (!out.reserve(chunk_bytes + idat_max + 64)) return VXPNG_ENOMEM;
    for (unsigned k = 0; k < parts; k++) {
        out.append(jobs[k].chunks.data, jobs[k].chunks.size);
        out_buffer spent;
        swap(spent, jobs[k].chunks); // freed here, as soon as copied
    }
    unsigned char tail[4];
    store_be32(tail, adler);
    const part_job &last = jobs[parts - 1];
    chunk_piece pieces[2];
    const size_t count = part_pieces(last, parts == 1, settings.level, pieces);
    const size_t total = last.data.size + (parts == 1 ? 2 : 0);
    if (!write_idat(out, pieces, count, total - last.tail, total, tail, 4)) return VXPNG_ENOMEM;
    if (!out.chunk("IEND", nullptr, 0)) return VXPNG_ENOMEM;
    *png = out.data;
    *png_size = out.size;
    out.data = nullptr;
    return VXPNG_OK;
}

} // namespace vxpng
