#include "fast_encode.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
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

// Filtered rows are deflated in blocks of about this size (which stay in
// the core's cache between filtering and coding): each block has its own
// Huffman code, so the code follows the picture's regions. Levels 2 and 3
// use smaller blocks, whose codes follow closer.
constexpr size_t block_target = size_t(256) << 10, fine_block_target = size_t(64) << 10;
// Largest IDAT chunk written.
constexpr size_t idat_max = size_t(1) << 20;
// Level 1 builds its Huffman codes from every seventh literal (seven
// shares no factor with any pixel size, so every byte of a pixel is seen);
// level 0 builds one code for the whole picture from the rows sampled to
// choose its filter.
constexpr unsigned literal_sample = 7;
// Map bytes that make another encoding thread worth starting.
constexpr uint64_t thread_min_bytes = uint64_t(512) << 10;
// Most parts a picture is cut into.
constexpr unsigned max_parts = 1024;

typedef uint16_t u16x8 __attribute__((vector_size(16)));

// The map's little-endian 16-bit samples to PNG's big-endian ones, 16
// bytes at a time: turning each pair of bytes around is the same on any
// host, whatever its byte order.
void samples_to_be(unsigned char *out, const unsigned char *in, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        u16x8 v;
        std::memcpy(&v, in + i, 16);
        v = (v << 8) | (v >> 8);
        std::memcpy(out + i, &v, 16);
    }
    le16_samples_to_be(out + i, in + i, n - i);
}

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
    uint64_t counts[256] = {}; // the sampled rows' filtered bytes, filtered so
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

// The ways to filter a picture's rows, cheapest first, and how much
// smaller a way's bytes must code to be worth its extra time: the filters
// that need no widening are nearly free beside the deflate, Paeth and a
// choice among all five per row are not.
struct filter_way {
    unsigned filters;
    double worth; // kept only below the best so far times this
};
const filter_way filter_ways[] = {
    {1u << 0, 1.0},   {1u << 1, 1.0},       {1u << 2, 1.0}, {1u << 3, 0.998}, {filters_up_or_sub, 0.997},
    {1u << 4, 0.990}, {all_filters, 0.990},
};

// Filters sampled rows each way (one filter for every row, or the
// least-sum choice per row among Sub and Up or among all five) and keeps
// the cheapest way whose bytes would code about as small as any. The
// least sum of magnitudes picks well on smooth depth, but on pictures of
// few sample values (10-bit speckle in 16 bits) one filter for all rows
// codes much smaller, and on photos the choice among all five pays.
// Level 0 only weighs single filters, which then need no choice per row.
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
        if (pic->bit_depth == 16) samples_to_be(to, src, row_bytes);
        else std::memcpy(to, src, row_bytes);
    };
    double best = 0;
    const uint32_t samples = std::min(
        pic->height, std::max(plan_rows_min, std::min(plan_rows_max, pic->height / plan_row_spacing)));
    // Each way's byte counts, four tables each, so that runs of one byte
    // value do not wait on one counter; each sampled row is loaded once.
    constexpr size_t way_count = sizeof filter_ways / sizeof filter_ways[0];
    std::unique_ptr<uint64_t[][4][256]> hist(new (std::nothrow) uint64_t[way_count][4][256]());
    if (!hist) return VXPNG_ENOMEM;
    auto weighed = [&](size_t w) {
        const unsigned filters = filter_ways[w].filters;
        return level != 0 || (filters & (filters - 1)) == 0;
    };
    for (uint32_t k = 0; k < samples; k++) {
        const uint32_t y = static_cast<uint32_t>(uint64_t(pic->height) * k / samples);
        load_row(cur, y);
        if (y) load_row(prev, y - 1);
        for (size_t w = 0; w < way_count; w++) {
            if (!weighed(w)) continue;
            filter_row(cur, y ? prev : zeros, row_bytes, bpp, filter_ways[w].filters, plan->step, out);
            uint64_t(*h)[256] = hist[w];
            size_t i = 1;
            for (; i + 3 <= row_bytes; i += 4) {
                h[0][out[i]]++;
                h[1][out[i + 1]]++;
                h[2][out[i + 2]]++;
                h[3][out[i + 3]]++;
            }
            for (; i <= row_bytes; i++) h[0][out[i]]++;
        }
    }
    bool first = true;
    for (size_t w = 0; w < way_count; w++) {
        if (!weighed(w)) continue;
        uint64_t counts[256];
        for (unsigned b = 0; b < 256; b++)
            counts[b] = hist[w][0][b] + hist[w][1][b] + hist[w][2][b] + hist[w][3][b];
        const double bits = entropy_bits(counts);
        if (first || bits < best * filter_ways[w].worth) {
            best = bits;
            plan->filters = filter_ways[w].filters;
            std::memcpy(plan->counts, counts, sizeof counts);
        }
        first = false;
    }
    return VXPNG_OK;
}

// One part: rows [first, end) filtered and deflated into data.
struct part_job {
    uint32_t first = 0, end = 0;
    // Room kept free for the datastream's head (the first part
    // only), then the part's deflate stream (after the zlib header, in the
    // first part), which encode_part cuts into IDAT chunks in place.
    out_buffer data;
    uint64_t stream = 0; // the part's deflate bytes, the zlib header not counted
    size_t tail = 0;     // a last part's bytes left for the closing chunk, at data's end
    uint32_t adler = 1;
    uint64_t raw = 0; // filtered bytes
    int rc = VXPNG_OK;
};

const unsigned char zlib_heads[4][2] = {{0x78, 0x01}, {0x78, 0x01}, {0x78, 0x5E}, {0x78, 0xDA}};

// Cuts bytes [from, size) of buf into IDAT chunks of idat_max bytes in
// place, moving them up to make room for each chunk's head and CRC; the
// last tail bytes stay unframed at the end, after eight bytes left for the
// head of the closing chunk. False when out of memory.
bool frame_in_place(out_buffer &buf, size_t from, size_t tail)
{
    const size_t body = buf.size - from - tail;
    const size_t chunks = (body + idat_max - 1) / idat_max;
    const size_t grow = 12 * chunks + (tail ? 8 : 0);
    if (!buf.reserve(grow)) return false;
    unsigned char *d = buf.data + from;
    // From the last piece back: each moves up, over bytes already moved.
    if (tail) std::memmove(d + body + grow, d + body, tail);
    for (size_t k = chunks; k-- > 0;) {
        const size_t n = std::min(idat_max, body - k * idat_max);
        unsigned char *chunk = d + k * (idat_max + 12);
        std::memmove(chunk + 8, d + k * idat_max, n);
        store_be32(chunk, static_cast<uint32_t>(n));
        std::memcpy(chunk + 4, "IDAT", 4);
        store_be32(chunk + 8 + n, crc_update(crc_start(), chunk + 4, n + 4));
    }
    buf.size += grow;
    return true;
}

class part_encoder {
public:
    // lead: bytes to keep free at the start of the part's stream, then
    // the zlib header in the first part.
    part_encoder(const vxpng_picture *pic, const filter_plan &plan, int level, bool last, size_t lead)
        : pic_(pic), plan_(plan), level_(level), last_(last), lead_(lead)
    {}
    int run(part_job &job);

private:
    bool flush(part_job &job, bool end);

    const vxpng_picture *pic_;
    filter_plan plan_;
    int level_;
    bool last_;
    size_t lead_;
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
    const size_t target = level_ <= 1 ? block_target : fine_block_target;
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
    runs_.reset(new (std::nothrow) run_deflater(job.data, level_ <= 1 ? literal_sample : 1));
    if (!runs_) return VXPNG_ENOMEM;
    // Level 0: one code for the picture, from the rows that chose the plan.
    if (level_ == 0 && !runs_->use_code(plan_.counts)) return VXPNG_ENOMEM;
    if (level_ == 3) {
        zlib_.reset(new (std::nothrow) zlib_coder(zlib_data_, 9));
        if (!zlib_ || !zlib_->ok()) return VXPNG_ENOMEM;
    }

    // Both coders' streams start after the lead and the zlib header.
    auto begin = [&](out_buffer &b) {
        if (!lead_) return true;
        if (!b.reserve(lead_ + 2)) return false;
        std::memset(b.data, 0, lead_);
        b.size = lead_;
        return b.append(zlib_heads[level_], 2);
    };
    if (!begin(job.data) || (zlib_ && !begin(zlib_data_))) return VXPNG_ENOMEM;

    unsigned char *cur = rows.get() + row_pad, *prev = cur + stride;
    const unsigned char *zeros = cur + 2 * stride;
    const auto *map = static_cast<const unsigned char *>(pic->map);
    for (uint32_t y = job.first; y < job.end; y++) {
        // 16-bit samples are little-endian in the map, big-endian in PNG.
        const unsigned char *src = map + uint64_t(y) * row_bytes;
        if (pic->bit_depth == 16) samples_to_be(cur, src, row_bytes);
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
    job.stream = job.data.size - (lead_ ? lead_ + 2 : 0);
    return VXPNG_OK;
}

// Encodes the part and cuts its stream into IDAT chunks, on the part's
// thread; a last part keeps back the bytes of its closing chunk, which
// takes the Adler-32 of all parts once they are done. lead: bytes kept
// free before the first part's stream for the datastream's head.
void encode_part(const vxpng_picture *pic, const filter_plan &plan, int level, size_t lead, bool last,
                 part_job &job)
{
    part_encoder e(pic, plan, level, last, lead);
    job.rc = e.run(job);
    if (job.rc) return;
    job.tail = last ? std::min(job.data.size - lead, idat_max - 4) : 0;
    if (!frame_in_place(job.data, lead, job.tail)) job.rc = VXPNG_ENOMEM;
}

// The later parts' bytes, each to its place after the first part's in
// the datastream: the bytes [share * total / shares, (share + 1) * total /
// shares) of them, so that every thread that encoded copies as much (the
// copy, and the page faults of the fresh pages it writes, were left to the
// calling thread).
struct copy_piece {
    unsigned char *to;
    const unsigned char *from;
    size_t size;
};

void copy_share(const std::vector<copy_piece> &pieces, size_t total, size_t share, size_t shares)
{
    const size_t begin = size_t(uint64_t(total) * share / shares);
    const size_t end = size_t(uint64_t(total) * (share + 1) / shares);
    size_t at = 0;
    for (const copy_piece &p : pieces) {
        const size_t lo = std::max(begin, at), hi = std::min(end, at + p.size);
        if (lo < hi) std::memcpy(p.to + (lo - at), p.from + (lo - at), hi - lo);
        at += p.size;
    }
}

// What the threads share: the parts to take, and, once every part is
// encoded, the copies laid out by the calling thread.
struct encode_crew {
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable arrived_or_planned;
    size_t arrived = 0; // helpers done encoding
    bool planned = false;
    size_t shares = 1;
    size_t total = 0;
    std::vector<copy_piece> pieces;
};

// Encodes every job, on up to threads threads (the calling one included),
// then runs plan on the calling thread, which lays out the datastream and
// fills crew.pieces (nothing when a part failed or memory ran out), and
// shares the copies among the threads.
template <typename Plan>
void encode_parts(const vxpng_picture *pic, const filter_plan &plan, int level, size_t lead, part_job *jobs,
                  size_t count, unsigned threads, Plan &&lay_out)
{
    encode_crew crew;
    auto work = [&] {
        for (size_t k; (k = crew.next.fetch_add(1)) < count;)
            encode_part(pic, plan, level, k == 0 ? lead : 0, k + 1 == count, jobs[k]);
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
            helpers.emplace_back([&crew, &work, t] {
                work();
                std::unique_lock<std::mutex> hold(crew.lock);
                crew.arrived++;
                crew.arrived_or_planned.notify_all();
                crew.arrived_or_planned.wait(hold, [&crew] { return crew.planned; });
                hold.unlock();
                copy_share(crew.pieces, crew.total, t + 1, crew.shares);
            });
        } catch (const std::system_error &) {
            break; // no thread to be had: the calling thread does the rest
        }
    }
    work();
    {
        std::unique_lock<std::mutex> hold(crew.lock);
        crew.arrived_or_planned.wait(hold, [&] { return crew.arrived == helpers.size(); });
        crew.shares = helpers.size() + 1;
        lay_out(crew.pieces);
        for (const copy_piece &p : crew.pieces) crew.total += p.size;
        crew.planned = true;
        crew.arrived_or_planned.notify_all();
    }
    copy_share(crew.pieces, crew.total, 0, crew.shares);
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

    // The datastream's head, written into the first part's lead once the
    // parts are done: signature, IHDR, PLTE, and room for the part table.
    out_buffer head;
    unsigned char ihdr[ihdr_length];
    store_be32(ihdr, pic->width);
    store_be32(ihdr + 4, pic->height);
    ihdr[8] = pic->bit_depth;
    ihdr[9] = pic->color_type;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    if (!head.append(png_signature, 8) || !head.chunk("IHDR", ihdr, sizeof ihdr)) return VXPNG_ENOMEM;
    if (pic->color_type == 3 && !head.chunk("PLTE", pic->palette, size_t(pic->palette_entries) * 3))
        return VXPNG_ENOMEM;
    const size_t table_bytes = parts > 1 ? 12 + part_table_head + size_t(parts) * part_table_entry : 0;
    const size_t lead = head.size + table_bytes;

    // Once every part is encoded: the zlib stream is the header, the parts
    // in order and the Adler-32 of all, in the parts' own IDAT chunks and a
    // closing one. The first part's buffer becomes the datastream, the
    // later parts are copied after it.
    std::vector<image_part> table;
    out_buffer out;
    uint32_t adler = 1;
    int rc = VXPNG_OK;
    auto lay_out = [&](std::vector<copy_piece> &pieces) {
        for (unsigned k = 0; k < parts; k++)
            if (jobs[k].rc) {
                rc = jobs[k].rc;
                return;
            }
        try {
            table.resize(parts);
            pieces.reserve(parts - 1);
        } catch (const std::bad_alloc &) {
            rc = VXPNG_ENOMEM;
            return;
        }
        uint64_t stream_size = 2;
        size_t more = 0;
        for (unsigned k = 0; k < parts; k++) {
            table[k] = {jobs[k].first, stream_size};
            adler = adler_combine(adler, jobs[k].adler, jobs[k].raw);
            stream_size += jobs[k].stream;
            if (k) more += jobs[k].data.size;
        }
        swap(out, jobs[0].data);
        std::memcpy(out.data, head.data, head.size);
        if (parts > 1) {
            out_buffer chunk;
            if (!write_part_table(chunk, table.data(), table.size())) {
                rc = VXPNG_ENOMEM;
                return;
            }
            std::memcpy(out.data + head.size, chunk.data, table_bytes);
        }
        if (!out.reserve(more + 4 + 4 + 12)) {
            rc = VXPNG_ENOMEM;
            return;
        }
        for (unsigned k = 1; k < parts; k++) {
            pieces.push_back({out.data + out.size, jobs[k].data.data, jobs[k].data.size});
            out.size += jobs[k].data.size;
        }
    };
    encode_parts(pic, plan, settings.level, lead, jobs.get(), parts, std::max(1u, settings.threads), lay_out);
    if (rc) return rc;
    for (unsigned k = 1; k < parts; k++) {
        out_buffer spent;
        swap(spent, jobs[k].data); // freed here, once copied
    }
    // The closing chunk: the last part's tail and the Adler-32.
    const size_t tail = jobs[parts - 1].tail;
    unsigned char *closing = out.data + out.size - tail - 8;
    store_be32(closing, static_cast<uint32_t>(tail + 4));
    std::memcpy(closing + 4, "IDAT", 4);
    store_be32(out.data + out.size, adler);
    out.size += 4;
    unsigned char crc[4];
    store_be32(crc, crc_update(crc_start(), closing + 4, tail + 8));
    out.append(crc, 4);
    if (!out.chunk("IEND", nullptr, 0)) return VXPNG_ENOMEM;
    *png = out.data;
    *png_size = out.size;
    out.data = nullptr;
    return VXPNG_OK;
}

} // namespace vxpng
