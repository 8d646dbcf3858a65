#include "idat_decoder.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "adler.h"
#include "png_rows.h"
#include "row_rebuild.h"
#include "unfilter.h"
#include "vxpng.h"

namespace vxpng {
namespace {

// Target size of one ring slot: large enough that hand-offs and ISA-L's
// per-call history copy are rare, small enough to stay in the L2 cache.
constexpr size_t slot_target = size_t(128) << 10;

// In place, the most slots in flight that wake the pipeline's worker
// (about 4 MiB of rows; a quarter of a smaller picture's). Half a batch
// more than that in flight, the worker has no core: the inflater then
// rebuilds them itself.
constexpr size_t in_place_batch = 32;

// Scratch space check mode inflates into.
constexpr size_t check_scratch = size_t(32) << 10;

// Adam7: each pass's first column and row and its steps.
struct adam7_pass {
    uint32_t x0, y0, dx, dy;
};
constexpr adam7_pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t pass_extent(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

} // namespace

void idat_decoder::stop()
{
    if (!worker_started_) return;
    pthread_mutex_lock(&lock_);
    stop_ = true;
    pthread_cond_signal(&work_);
    pthread_mutex_unlock(&lock_);
    pool_wait(worker_);
    worker_started_ = false;
}

idat_decoder::~idat_decoder()
{
    stop();
    if (zlib_) inflateEnd(zlib_);
    std::free(zlib_);
    std::free(isal_);
    std::free(ring_);
    pthread_cond_destroy(&work_);
    pthread_cond_destroy(&done_);
    pthread_mutex_destroy(&lock_);
}

int idat_decoder::fail(int code, int kind)
{
    if (!error_) {
        error_ = code;
        damage_kind_ = code == VXPNG_EIMAGE ? kind : VXPNG_DAMAGE_NONE;
        // A bad row the pipeline found is placed where its block was handed
        // over: where the one-thread decode, which rebuilds each block at
        // once, stops.
        if (kind == VXPNG_DAMAGE_FILTER && code == VXPNG_EIMAGE && filter_error_ && worker_started_) {
            stamp_ = stamps_[filter_slot_ % max_in_flight];
            stamped_ = true;
        }
    }
    return error_;
}

// A fault in the stream itself. A pipelined decode first finishes the rows
// handed over, since a bad filter byte among them came earlier in the
// stream (and the one-thread decode reports it).
int idat_decoder::stream_fault(int code, int kind)
{
    if (worker_started_ && !error_) {
        if (int e = wait_idle()) return fail(e, VXPNG_DAMAGE_FILTER);
    }
    return fail(code, kind);
}

int64_t idat_decoder::row_at(uint64_t raw) const
{
    if (!check_ && !adam7_) return raw_row_ ? int64_t(raw / raw_row_) : 0;
    int64_t row = 0;
    for (unsigned i = 0; i < run_count_; i++) {
        const uint64_t run_bytes = runs_[i].raw_row * runs_[i].rows;
        if (raw < run_bytes) return row + int64_t(raw / runs_[i].raw_row);
        raw -= run_bytes;
        row += runs_[i].rows;
    }
    return row;
}

int idat_decoder::start(const picture_rows &rows, unsigned char *map, size_t stride,
                        uint64_t pipeline_min_bytes)
{
    rows_ = rows;
    map_ = map;
    stride_ = stride;
    raw_row_ = size_t(rows.row_bytes) + 1;
    raw_total_ = uint64_t(raw_row_) * rows.height;
    slot_rows_ = std::max<size_t>(1, slot_target / raw_row_);
    // At least a few slots per picture, so that a pipelined one overlaps.
    slot_rows_ = std::min<size_t>(slot_rows_, std::max<size_t>(1, rows.height / 8));
    const bool pipeline = raw_total_ >= pipeline_min_bytes && rows.height >= 2 * slot_rows_;
    // With rows packed in the map, the rows are inflated into the map itself
    // and rebuilt there in place, slot by slot (on one thread while they are
    // in the cache; the pipeline's worker behind the inflater). The raw
    // rows start rebuild_run rows into the map, so that the rows rebuilt
    // together always end before the raw bytes they come from; the raw
    // bytes past the map's end go to a tail. The inflater's checksum may
    // read a little past the bytes it writes (isal_overread), so the map's
    // last bytes take no raw ones, and every buffer it writes into has that
    // much room after it. A strided map takes its raw rows from a ring.
    const uint64_t map_bytes = uint64_t(rows.row_bytes) * rows.height;
    map_raw_end_ = map_bytes > isal_overread ? map_bytes - isal_overread : 0;
    direct_ = stride == rows.row_bytes;
    raw_start_ = uint64_t(rebuild_run) * raw_row_;
    slots_ = pipeline && !direct_ ? ring_slots : 1;
    // The worker is woken once a batch of slots waits (each wake-up costs
    // more CPU time than rebuilding a slot's rows), and sleeps when it has
    // none. In place the inflater never waits for a slot; it takes the
    // oldest itself only when its rows fall far behind (the worker got no
    // core). A ring waits for its next slot.
    const size_t picture_slots = (rows.height + slot_rows_ - 1) / slot_rows_;
    batch_ = direct_ ? std::min(in_place_batch, std::max<size_t>(1, picture_slots / 4)) : slots_ / 2;
    pending_max_ = direct_ ? batch_ + std::max<size_t>(2, batch_ / 2) : slots_;
    const size_t tail = size_t(raw_start_ + raw_total_ - map_raw_end_) + isal_overread;
    const size_t ring_bytes = direct_ ? tail + raw_row_ : slots_ * (slot_rows_ * raw_row_ + isal_overread);
    ring_ = static_cast<unsigned char *>(std::malloc(ring_bytes + isal_overread));
    if (!ring_) return fail(VXPNG_ENOMEM, 0);
    // Without a pool worker (none allowed, or none idle) every slot is
    // de-filtered as soon as it is full, on this thread.
    if (pipeline && pool_try_start(worker_main, this, &worker_)) worker_started_ = true;
    return 0;
}

// The raw rows' layout: one run of equal rows per non-empty Adam7 pass, or
// one for the whole picture.
void idat_decoder::lay_out(uint32_t width, uint32_t height, uint8_t color_type, uint8_t bit_depth,
                           bool interlaced)
{
    raw_total_ = 0;
    run_count_ = 0;
    const adam7_pass whole{0, 0, 1, 1};
    const adam7_pass *passes = interlaced ? adam7 : &whole;
    const unsigned count = interlaced ? 7 : 1;
    for (unsigned i = 0; i < count; i++) {
        const uint32_t w = pass_extent(width, passes[i].x0, passes[i].dx);
        const uint32_t h = pass_extent(height, passes[i].y0, passes[i].dy);
        // An empty pass is not in the stream at all.
        if (!w || !h) continue;
        run_pass_[run_count_] = i;
        run_width_[run_count_] = w;
        row_run &run = runs_[run_count_++];
        run.raw_row = row_bytes_of(w, color_type, bit_depth) + 1;
        run.rows = h;
        raw_total_ += run.raw_row * h;
    }
}

int idat_decoder::start_check(uint32_t width, uint32_t height, uint8_t color_type, uint8_t bit_depth,
                              bool interlaced)
{
    check_ = true;
    lay_out(width, height, color_type, bit_depth, interlaced);
    ring_ = static_cast<unsigned char *>(std::malloc(check_scratch + isal_overread));
    if (!ring_) return fail(VXPNG_ENOMEM, 0);
    return 0;
}

int idat_decoder::start_interlaced(const picture_rows &rows, uint32_t width, uint8_t color_type,
                                   unsigned char *map, size_t stride)
{
    rows_ = rows;
    map_ = map;
    stride_ = stride;
    adam7_ = true;
    lay_out(width, rows.height, color_type, rows.bit_depth, true);
    // Pass 7 (or pass 6 for a one-row picture) has the longest rows.
    uint64_t longest = 0;
    for (unsigned i = 0; i < run_count_; i++) longest = std::max(longest, runs_[i].raw_row);
    ring_ = static_cast<unsigned char *>(std::malloc(check_scratch + 3 * longest + isal_overread));
    if (!ring_) return fail(VXPNG_ENOMEM, 0);
    pass_raw_ = ring_ + check_scratch;
    pass_rows_[0] = pass_raw_ + longest;
    pass_rows_[1] = pass_rows_[0] + longest;
    // Packed pixels are put in place bit by bit; the unused bits at the rows'
    // ends are cleared once every pixel is in (finish), so that a picture
    // whose data stops short never touches more of the map than it fills.
    return 0;
}

// Interlaced: assembles the raw rows from the n inflated bytes at p; each
// complete one is de-filtered against the pass's previous row and put in
// place. 0, or VXPNG_EIMAGE for a bad filter type.
int idat_decoder::take_pass_rows(const unsigned char *p, size_t n)
{
    while (n && run_at_ < run_count_) {
        const row_run &run = runs_[run_at_];
        const size_t take = size_t(std::min<uint64_t>(n, run.raw_row - row_fill_));
        // The filter byte is judged as soon as it is out, as check mode
        // and libspng do.
        if (row_fill_ == 0 && p[0] > 4) return VXPNG_EIMAGE;
        std::memcpy(pass_raw_ + row_fill_, p, take);
        row_fill_ += take;
        p += take;
        n -= take;
        if (row_fill_ < run.raw_row) break;
        row_fill_ = 0;
        unsigned char *row = pass_rows_[pass_current_];
        const unsigned char *prev = run_row_ ? pass_rows_[pass_current_ ^ 1] : nullptr;
        if (!unfilter_row(row, pass_raw_ + 1, prev, size_t(run.raw_row - 1), rows_.bpp, pass_raw_[0]))
            return VXPNG_EIMAGE;
        place_pass_row(row);
        filter_rows_++;
        pass_current_ ^= 1;
        if (++run_row_ == run.rows) {
            run_row_ = 0;
            run_at_++;
        }
    }
    return 0;
}

// The pixels of the current pass row (run run_at_, row run_row_) into the
// map: 16-bit samples little-endian, packed pixels bit by bit.
void idat_decoder::place_pass_row(const unsigned char *row)
{
    const adam7_pass &pass = adam7[run_pass_[run_at_]];
    const uint32_t width = run_width_[run_at_];
    unsigned char *out = map_ + uint64_t(pass.y0 + uint64_t(run_row_) * pass.dy) * stride_;
    const unsigned depth = rows_.bit_depth;
    if (depth >= 8) {
        const size_t pixel = rows_.bpp;
        for (uint32_t i = 0; i < width; i++) {
            const unsigned char *src = row + size_t(i) * pixel;
            unsigned char *dst = out + (uint64_t(pass.x0) + uint64_t(i) * pass.dx) * pixel;
            if (depth == 16) {
                for (size_t b = 0; b < pixel; b += 2) {
                    dst[b] = src[b + 1];
                    dst[b + 1] = src[b];
                }
            } else {
                std::memcpy(dst, src, pixel);
            }
        }
        return;
    }
    // Below 8 bits a pixel is one sample of depth bits, leftmost pixel in
    // the high bits of a byte.
    const unsigned mask = (1u << depth) - 1;
    for (uint32_t i = 0; i < width; i++) {
        const uint64_t from = uint64_t(i) * depth;
        const unsigned v = (row[from >> 3] >> (8 - depth - (from & 7))) & mask;
        const uint64_t to = (uint64_t(pass.x0) + uint64_t(i) * pass.dx) * depth;
        const unsigned shift = 8 - depth - unsigned(to & 7);
        unsigned char &byte = out[to >> 3];
        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (v << shift));
    }
}

// Check mode: the filter bytes among the got bytes just inflated into out,
// which follow the produced_ bytes before them.
int idat_decoder::check_filters(const unsigned char *out, size_t got)
{
    const uint64_t end = produced_ + got;
    while (run_at_ < run_count_ && next_filter_ < end) {
        if (out[next_filter_ - produced_] > 4) return VXPNG_EIMAGE;
        filter_rows_++;
        next_filter_ += runs_[run_at_].raw_row;
        if (++run_row_ == runs_[run_at_].rows) {
            run_row_ = 0;
            run_at_++;
        }
    }
    return 0;
}

int idat_decoder::check_header()
{
    // CMF: method 8 (deflate), window 2^(8 + CINFO) up to 32 KiB; FLG: the
    // check bits and no preset dictionary, which PNG forbids.
    const unsigned cmf = header_[0], flg = header_[1];
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (flg & 0x20))
        return VXPNG_EIMAGE;
#if VXPNG_WITH_ISAL
    if ((cmf >> 4) == 7) {
        isal_ = static_cast<inflate_state *>(std::malloc(sizeof *isal_));
        if (!isal_) return VXPNG_ENOMEM;
        isal_inflate_init(isal_);
        isal_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
        return 0;
    }
#endif
    zlib_ = static_cast<z_stream_s *>(std::calloc(1, sizeof *zlib_));
    if (!zlib_) return VXPNG_ENOMEM;
    if (inflateInit(zlib_) != Z_OK) {
        std::free(zlib_);
        zlib_ = nullptr;
        return VXPNG_ENOMEM;
    }
    unsigned char none = 0;
    zlib_->next_in = header_;
    zlib_->avail_in = 2;
    zlib_->next_out = &none;
    zlib_->avail_out = 1;
    const int r = inflate(zlib_, Z_NO_FLUSH);
    if (r != Z_OK || zlib_->avail_in != 0) return r == Z_MEM_ERROR ? VXPNG_ENOMEM : VXPNG_EIMAGE;
    return 0;
}

int idat_decoder::inflate_some(unsigned char *out, size_t out_len, const unsigned char *&p, size_t &n,
                               size_t *produced)
{
    const uint32_t in_len = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    const uint32_t len = static_cast<uint32_t>(std::min<size_t>(out_len, UINT32_MAX));
    uint32_t in_left, out_left;
#if VXPNG_WITH_ISAL
    if (isal_) {
        isal_->next_in = const_cast<unsigned char *>(p);
        isal_->avail_in = in_len;
        isal_->next_out = out;
        isal_->avail_out = len;
        const int r = isal_inflate(isal_);
        clear_vector_upper();
        in_left = isal_->avail_in;
        out_left = isal_->avail_out;
        if (r < 0) {
            inflate_kind_ = r == ISAL_INCORRECT_CHECKSUM ? VXPNG_DAMAGE_ADLER : VXPNG_DAMAGE_INFLATE;
            *produced = len - out_left;
            return VXPNG_EIMAGE;
        }
        // Input ISA-L read ahead past the end is ignored with the rest.
        if (isal_->block_state == ISAL_BLOCK_FINISH) ended_ = true;
    } else
#endif
    {
        zlib_->next_in = const_cast<unsigned char *>(p);
        zlib_->avail_in = in_len;
        zlib_->next_out = out;
        zlib_->avail_out = len;
        const int r = inflate(zlib_, Z_NO_FLUSH);
        in_left = zlib_->avail_in;
        out_left = zlib_->avail_out;
        if (r == Z_MEM_ERROR) return VXPNG_ENOMEM;
        if (r == Z_STREAM_END) ended_ = true;
        else if (r != Z_OK && r != Z_BUF_ERROR) {
            input_used_ += in_len - in_left;
            const bool check = zlib_->msg && std::strcmp(zlib_->msg, "incorrect data check") == 0;
            inflate_kind_ = check ? VXPNG_DAMAGE_ADLER : VXPNG_DAMAGE_INFLATE;
            *produced = len - out_left;
            return VXPNG_EIMAGE;
        }
    }
    input_used_ += in_len - in_left;
    p += in_len - in_left;
    n -= in_len - in_left;
    *produced = len - out_left;
    return 0;
}

int idat_decoder::feed(const unsigned char *p, size_t n)
{
    if (error_) return error_;
    while (n && header_fill_ < 2) {
        header_[header_fill_++] = *p++;
        n--;
        input_used_++;
        if (header_fill_ == 2) {
            if (int e = check_header()) return fail(e, VXPNG_DAMAGE_INFLATE);
        }
    }
    if (header_fill_ < 2) return 0;
    const size_t slot_bytes = slot_rows_ * raw_row_;
    // The decoder may hold output back after taking all the input, so it is
    // called again as long as it fills the room it is given.
    bool full = true;
    while (n || full) {
        // Bytes after the end of a complete stream are ignored.
        if (ended_) break;
        const size_t before = n;
        size_t got = 0;
        if (produced_ < raw_total_ && (check_ || adam7_)) {
            // Check mode and interlaced decoding inflate into scratch space:
            // the rows are judged (or put in place) as they come out.
            const size_t room = size_t(std::min<uint64_t>(check_scratch, raw_total_ - produced_));
            if (int e = inflate_some(ring_, room, p, n, &got)) {
                produced_ += got; // for the row reached
                return fail(e, inflate_kind_);
            }
            full = got == room;
            if (int e = adam7_ ? take_pass_rows(ring_, got) : check_filters(ring_, got))
                return fail(e, VXPNG_DAMAGE_FILTER);
            produced_ += got;
            if (ended_ && produced_ < raw_total_) return fail(VXPNG_EIMAGE, VXPNG_DAMAGE_STREAM_END);
        } else if (produced_ < raw_total_) {
            size_t room = size_t(std::min<uint64_t>(slot_bytes - fill_, raw_total_ - produced_));
            unsigned char *to = slot_at(submitted_) + fill_;
            if (direct_) {
                const uint64_t at = raw_start_ + produced_;
                to = raw_at(produced_);
                if (at < map_raw_end_) room = size_t(std::min<uint64_t>(room, map_raw_end_ - at));
            }
            if (int e = inflate_some(to, room, p, n, &got)) {
                produced_ += got; // for the row reached
                return stream_fault(e, inflate_kind_);
            }
            full = got == room;
            fill_ += got;
            produced_ += got;
            if (fill_ == slot_bytes || (got && produced_ == raw_total_)) {
                if (int e = submit(fill_ / raw_row_)) return fail(e, VXPNG_DAMAGE_FILTER);
            }
            // The stream ended before the last row.
            if (ended_ && produced_ < raw_total_) return stream_fault(VXPNG_EIMAGE, VXPNG_DAMAGE_STREAM_END);
        } else {
            // Every row is in: what remains may only end the stream.
            unsigned char scratch[64 + isal_overread];
            if (int e = inflate_some(scratch, 64, p, n, &got)) return stream_fault(e, inflate_kind_);
            if (got) return stream_fault(VXPNG_EIMAGE, VXPNG_DAMAGE_EXTRA_ROWS);
            full = false;
        }
        if (!got && n == before) break; // the decoder waits for more input
    }
    return 0;
}

int idat_decoder::finish()
{
    if (error_) return error_;
    if (header_fill_ < 2) return fail(VXPNG_EIMAGE, VXPNG_DAMAGE_STREAM_END);
    if (!ended_) {
        // Output and the stream's end may still sit in the decoder.
        const unsigned char *p = header_;
        size_t n = 0;
        if (int e = feed(p, n)) return e;
        if (!ended_ && produced_ == raw_total_) {
            size_t got = 0;
            unsigned char scratch[64 + isal_overread];
            if (int e = inflate_some(scratch, 64, p, n, &got)) return stream_fault(e, inflate_kind_);
            if (got) return stream_fault(VXPNG_EIMAGE, VXPNG_DAMAGE_EXTRA_ROWS);
        }
    }
    if (!ended_ || produced_ < raw_total_) return stream_fault(VXPNG_EIMAGE, VXPNG_DAMAGE_STREAM_END);
    if (int e = wait_idle()) return fail(e, VXPNG_DAMAGE_FILTER);
    if (adam7_ && rows_.bit_depth < 8)
        for (uint32_t y = 0; y < rows_.height; y++)
            clear_row_padding(map_ + uint64_t(y) * stride_, rows_.row_bytes, rows_.row_bits);
    return 0;
}

int idat_decoder::settle()
{
    // Check mode and interlaced decoding judge each filter byte as it
    // comes out.
    if (!ring_ || check_ || adam7_) return 0;
    // libspng checks a row's filter byte as soon as it has it, so a bad one
    // in the row being inflated counts too.
    const size_t complete = fill_ / raw_row_;
    const unsigned char *next =
        direct_ ? raw_at(produced_ - fill_ % raw_row_) : slot_at(submitted_) + complete * raw_row_;
    const bool bad_next = fill_ % raw_row_ && *next > 4;
    // A bad row in a block handed over before now is reported as the
    // one-thread decode reports it: where that block was handed over.
    const uint64_t before = submitted_;
    if (complete) {
        if (int e = submit(complete)) return filter_slot_ < before ? fail(e, VXPNG_DAMAGE_FILTER) : e;
    }
    if (int e = wait_idle()) return filter_slot_ < before ? fail(e, VXPNG_DAMAGE_FILTER) : e;
    return bad_next ? VXPNG_EIMAGE : 0;
}

int idat_decoder::submit(size_t rows)
{
    fill_ = 0;
    if (!worker_started_) {
        const uint64_t index = submitted_++;
        consumed_++;
        if (!filter_error_) {
            filter_error_ = process_submitted(index, rows);
            filter_slot_ = index;
        }
        return filter_error_;
    }
    pthread_mutex_lock(&lock_);
    const size_t at = size_t(submitted_ % max_in_flight);
    slot_count_[at] = rows;
    stamps_[at] = {input_used_, place_};
    submitted_++;
    // A wake-up costs more than a slot's rows: the worker is woken for a
    // batch of them (a signal with no waiter costs nothing).
    if (submitted_ - consumed_ >= batch_) pthread_cond_signal(&work_);
    // The ring's next slot must be free before inflating into it. In place,
    // rows the worker left behind are rebuilt here, all of them, so that
    // the later ones are rebuilt while in the cache as on one thread.
    if (submitted_ - consumed_ >= pending_max_) {
        const uint64_t through = direct_ ? submitted_ : submitted_ - pending_max_ + 1;
        while (!filter_error_ && consumed_ < through) wait_or_take_slot();
    }
    const int e = filter_error_;
    pthread_mutex_unlock(&lock_);
    return e;
}

// With lock_ held and a slot waiting: de-filters it on this thread when the
// worker is not on one (it has not been scheduled, or sleeps until a batch
// waits), else waits for the worker to finish its slot. So a pipelined
// decode never waits on a worker that gets no core.
void idat_decoder::wait_or_take_slot()
{
    if (slot_busy_) {
        pthread_cond_wait(&done_, &lock_);
        return;
    }
    slot_busy_ = true;
    const uint64_t index = consumed_;
    const size_t rows = slot_count_[index % max_in_flight];
    pthread_mutex_unlock(&lock_);
    const int e = process_submitted(index, rows);
    pthread_mutex_lock(&lock_);
    slot_busy_ = false;
    if (e) {
        filter_error_ = e;
        filter_slot_ = index;
    }
    consumed_++;
    if (submitted_ - consumed_ >= batch_) pthread_cond_signal(&work_);
}

int idat_decoder::wait_idle()
{
    if (!worker_started_) return filter_error_;
    pthread_mutex_lock(&lock_);
    while (!filter_error_ && consumed_ < submitted_) wait_or_take_slot();
    const int e = filter_error_;
    pthread_mutex_unlock(&lock_);
    return e;
}

void idat_decoder::worker_main(void *self) { static_cast<idat_decoder *>(self)->worker_loop(); }

void idat_decoder::worker_loop()
{
    pthread_mutex_lock(&lock_);
    for (;;) {
        // Slots are de-filtered in order, one at a time, here or (when this
        // thread lags) on the decoding thread. Woken for a batch, this
        // thread takes slots until none waits.
        while (!stop_ && !filter_error_ && (consumed_ == submitted_ || slot_busy_))
            pthread_cond_wait(&work_, &lock_);
        if (stop_ || filter_error_) break;
        slot_busy_ = true;
        const uint64_t index = consumed_;
        const size_t rows = slot_count_[index % max_in_flight];
        pthread_mutex_unlock(&lock_);
        const int e = process_submitted(index, rows);
        pthread_mutex_lock(&lock_);
        slot_busy_ = false;
        if (e) {
            filter_error_ = e;
            filter_slot_ = index;
        }
        consumed_++;
        pthread_cond_signal(&done_);
        if (filter_error_) break;
    }
    pthread_mutex_unlock(&lock_);
}

// The rows of submitted slot index, rebuilt where they lie.
int idat_decoder::process_submitted(uint64_t index, size_t rows)
{
    return direct_ ? process_in_map(rows) : process_slot(slot_at(index), rows);
}

// Slot index of the ring.
unsigned char *idat_decoder::slot_at(uint64_t index) const
{
    return ring_ + size_t(index % slots_) * (slot_rows_ * raw_row_ + isal_overread);
}

// Where raw byte at of the stream lies when inflating into the map.
unsigned char *idat_decoder::raw_at(uint64_t at) const
{
    const uint64_t place = raw_start_ + at;
    return place < map_raw_end_ ? map_ + place : ring_ + size_t(place - map_raw_end_);
}

// Inflated into the map: the next rows rebuilt where they lie, rebuild_run
// at a time (process_slot), each run's rebuilt rows before its raw ones.
// A row that reaches past the map is gathered from the map and the tail
// first.
int idat_decoder::process_in_map(size_t rows)
{
    const uint64_t first = raw_start_ + uint64_t(next_row_) * raw_row_;
    const size_t in_map =
        size_t(std::min<uint64_t>(rows, first < map_raw_end_ ? (map_raw_end_ - first) / raw_row_ : 0));
    if (in_map) {
        if (int e = process_slot(map_ + first, in_map)) return e;
    }
    // The gathered row sits past the tail and the inflater's read beyond it.
    unsigned char *row = ring_ + size_t(raw_start_ + raw_total_ - map_raw_end_) + isal_overread;
    for (size_t r = in_map; r < rows; r++) {
        const uint64_t at = uint64_t(next_row_) * raw_row_;
        const uint64_t place = raw_start_ + at;
        const size_t head = place < map_raw_end_ ? size_t(map_raw_end_ - place) : 0;
        if (head) std::memcpy(row, map_ + place, head);
        std::memcpy(row + head, raw_at(at + head), raw_row_ - head);
        if (int e = process_slot(row, 1)) return e;
    }
    return 0;
}

// Reconstructs the slot's rows into the map: 0, or VXPNG_EIMAGE for a bad
// filter byte. 16-bit rows with filters are swapped in the slot, where
// they still are in the cache from the inflater.
int idat_decoder::process_slot(unsigned char *slot, size_t rows)
{
    const rebuild_target target{&rows_, map_, stride_, 0, rows_.height};
    const size_t done = rebuild_rows(target, next_row_, slot, raw_row_, rows);
    next_row_ += uint32_t(done);
    return done < rows ? VXPNG_EIMAGE : 0;
}

} // namespace vxpng
