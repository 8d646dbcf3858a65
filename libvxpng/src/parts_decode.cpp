#include "parts_decode.h"

#if VXPNG_WITH_ISAL
#include <isa-l.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "adler.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "thread_pool.h"
#include "unfilter.h"

namespace vxpng {
namespace {

// Raw bytes inflated at a time before their rows are de-filtered: as the
// stream-order decoder's ring slots, within the L2 cache.
constexpr size_t slot_target = size_t(128) << 10;

// The stream's bytes [at, end) over its pieces.
class stream_cursor {
public:
    stream_cursor(const stream_piece *pieces, const uint64_t *starts, size_t count, uint64_t at, uint64_t end)
        : pieces_(pieces), starts_(starts), count_(count), at_(at), end_(end)
    {
        // The piece holding at: the last whose start is at or before it.
        index_ = size_t(std::upper_bound(starts, starts + count, at) - starts) - 1;
    }
    // The bytes from the current position to the end of its piece (or the
    // range's end).
    const unsigned char *data(size_t *n) const
    {
        if (at_ >= end_) {
            *n = 0;
            return nullptr;
        }
        const uint64_t off = at_ - starts_[index_];
        const uint64_t in_piece = pieces_[index_].size - off;
        *n = size_t(std::min<uint64_t>(in_piece, end_ - at_));
        return pieces_[index_].data + off;
    }
    void advance(size_t n)
    {
        at_ += n;
        while (index_ + 1 < count_ && at_ >= starts_[index_ + 1]) index_++;
    }
    uint64_t at() const { return at_; }

private:
    const stream_piece *pieces_;
    const uint64_t *starts_;
    size_t count_;
    size_t index_ = 0;
    uint64_t at_, end_;
};

// A raw inflater that starts afresh at each part: ISA-L where the library
// is built with it, zlib otherwise.
class part_inflater {
public:
    part_inflater() = default;
    ~part_inflater()
    {
#if VXPNG_WITH_ISAL
        std::free(isal_);
#else
        if (zlib_ready_) inflateEnd(&zlib_);
#endif
    }
    part_inflater(const part_inflater &) = delete;
    part_inflater &operator=(const part_inflater &) = delete;

    // A fresh raw inflate without history. False when out of memory.
    bool reset()
    {
#if VXPNG_WITH_ISAL
        if (!isal_ && !(isal_ = static_cast<inflate_state *>(std::malloc(sizeof *isal_)))) return false;
        isal_inflate_init(isal_);
        isal_->crc_flag = ISAL_DEFLATE;
        return true;
#else
        ended_ = boundary_ = false;
        if (zlib_ready_) return inflateReset(&zlib_) == Z_OK;
        std::memset(&zlib_, 0, sizeof zlib_);
        zlib_ready_ = inflateInit2(&zlib_, -15) == Z_OK;
        return zlib_ready_;
#endif
    }

    // Inflates from in[0, in_len) into out[0, out_len): false on damage;
    // *used and *got say how much was taken and given.
    bool step(const unsigned char *in, size_t in_len, unsigned char *out, size_t out_len, size_t *used,
              size_t *got)
    {
        const uint32_t il = uint32_t(std::min<size_t>(in_len, UINT32_MAX));
        const uint32_t ol = uint32_t(std::min<size_t>(out_len, UINT32_MAX));
#if VXPNG_WITH_ISAL
        isal_->next_in = const_cast<unsigned char *>(in);
        isal_->avail_in = il;
        isal_->next_out = out;
        isal_->avail_out = ol;
        const int r = isal_inflate(isal_);
        *used = il - isal_->avail_in;
        *got = ol - isal_->avail_out;
        return r >= 0;
#else
        zlib_.next_in = const_cast<unsigned char *>(in);
        zlib_.avail_in = il;
        zlib_.next_out = out;
        zlib_.avail_out = ol;
        // Z_BLOCK: inflate returns at each block's end, where data_type
        // tells a block boundary (a call without input may leave that
        // state's mark off again, so the last call that moved keeps it).
        const int r = inflate(&zlib_, Z_BLOCK);
        *used = il - zlib_.avail_in;
        *got = ol - zlib_.avail_out;
        if (*used || *got) boundary_ = zlib_.data_type == 128;
        if (r == Z_STREAM_END) ended_ = true;
        return r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR;
#endif
    }

    // After the final block.
    bool finished() const
    {
#if VXPNG_WITH_ISAL
        return isal_->block_state == ISAL_BLOCK_FINISH;
#else
        return ended_;
#endif
    }

    // Between blocks, not after the final one, on a byte boundary, with
    // nothing taken from the input that is not decoded: where a full
    // flush leaves the stream.
    bool at_flush_point() const
    {
#if VXPNG_WITH_ISAL
        // ISA-L, out of input there, waits in the header state with no
        // header bytes taken.
        const bool between = isal_->block_state == ISAL_BLOCK_NEW_HDR || isal_->block_state == ISAL_BLOCK_HDR;
        return between && !isal_->bfinal && isal_->read_in_length == 0 && isal_->tmp_in_size == 0;
#else
        // Waiting for a block header, not in the last block, no bits held.
        return !ended_ && boundary_;
#endif
    }

    // After the final block: the whole bytes taken from the input past it.
    size_t unread() const
    {
#if VXPNG_WITH_ISAL
        return size_t(isal_->read_in_length / 8);
#else
        return size_t((zlib_.data_type & 63) / 8);
#endif
    }

private:
#if VXPNG_WITH_ISAL
    inflate_state *isal_ = nullptr;
#else
    z_stream zlib_{};
    bool zlib_ready_ = false;
    bool ended_ = false, boundary_ = false;
#endif
};

struct parts_work {
    picture_rows rows;
    unsigned char *map;
    size_t stride;
    size_t raw_row;
    const stream_piece *pieces;
    const uint64_t *starts;
    size_t piece_count;
    uint64_t stream_size;
    const image_part *parts;
    size_t part_count;
    uint32_t *adlers;          // each part's Adler-32
    uint32_t stored_adler = 0; // the one after the last part's data
    std::atomic<size_t> next{0};
    std::atomic<bool> refused{false};
};

// 16-bit samples become little-endian; a packed row's unused bits are cleared.
void finalize_row(const parts_work &w, uint32_t y)
{
    unsigned char *row = w.map + uint64_t(y) * w.stride;
    if (w.rows.bit_depth == 16) be16_samples_to_le(row, w.rows.row_bytes);
    else if (w.rows.bit_depth < 8) clear_row_padding(row, w.rows.row_bytes, w.rows.row_bits);
}

// De-filters rows [y, y + count) of part k from raw.
bool defilter(const parts_work &w, size_t k, uint32_t y, size_t count, const unsigned char *raw)
{
    const uint32_t first = w.parts[k].first_row;
    const uint32_t end = k + 1 < w.part_count ? w.parts[k + 1].first_row : w.rows.height;
    for (size_t i = 0; i < count; i++, y++, raw += w.raw_row) {
        const unsigned filter = raw[0];
        // A part's first row must not need the row above, which another
        // part holds.
        if (y == first && k > 0 && filter > 1) return false;
        unsigned char *out = w.map + uint64_t(y) * w.stride;
        const unsigned char *prev = y == first ? nullptr : out - w.stride;
        if (!unfilter_row(out, raw + 1, prev, w.rows.row_bytes, w.rows.bpp, filter)) return false;
        // A row is final once the next one no longer needs it as it was.
        if (y > first) finalize_row(w, y - 1);
        if (y + 1 == end) finalize_row(w, y);
    }
    return true;
}

// Decodes part k with the thread's inflater and slot: false when the part
// does not hold.
bool decode_part(parts_work &w, size_t k, part_inflater &inflater, unsigned char *slot, size_t slot_bytes)
{
    const bool last = k + 1 == w.part_count;
    const uint32_t first = w.parts[k].first_row;
    const uint32_t end_row = last ? w.rows.height : w.parts[k + 1].first_row;
    const uint64_t need = uint64_t(end_row - first) * w.raw_row;
    // The last part may read to the end of the stream, whose last four
    // bytes at least are the Adler-32.
    const uint64_t end = last ? w.stream_size : w.parts[k + 1].offset;
    if (!inflater.reset()) return false;
    stream_cursor in(w.pieces, w.starts, w.piece_count, w.parts[k].offset, end);
    uint32_t adler = 1;
    uint64_t produced = 0;
    uint32_t y = first;
    while (produced < need) {
        const size_t room = size_t(std::min<uint64_t>(slot_bytes, need - produced));
        size_t fill = 0;
        while (fill < room) {
            size_t n = 0, used = 0, got = 0;
            const unsigned char *p = in.data(&n);
            if (!inflater.step(p, n, slot + fill, room - fill, &used, &got)) return false;
            in.advance(used);
            fill += got;
            // The part ended before its rows did, or its data did.
            if (fill < room && (inflater.finished() || (!used && !got))) return false;
        }
        adler = adler_update(adler, slot, room);
        if (!defilter(w, k, y, room / w.raw_row, slot)) return false;
        y += uint32_t(room / w.raw_row);
        produced += room;
    }
    // Every row is in: what the part's data still holds may only end it,
    // with no more output.
    for (;;) {
        size_t n = 0, used = 0, got = 0;
        unsigned char extra;
        const unsigned char *p = in.data(&n);
        if (!inflater.step(p, n, &extra, 1, &used, &got) || got) return false;
        in.advance(used);
        if (!used || inflater.finished()) break;
    }
    w.adlers[k] = adler;
    if (!last) {
        size_t rest = 0;
        in.data(&rest);
        return rest == 0 && inflater.at_flush_point();
    }
    if (!inflater.finished()) return false;
    // The Adler-32 follows the final block.
    const uint64_t trailer = in.at() - inflater.unread();
    if (trailer > w.stream_size || w.stream_size - trailer < 4) return false;
    unsigned char stored[4];
    stream_cursor t(w.pieces, w.starts, w.piece_count, trailer, trailer + 4);
    for (size_t got = 0; got < 4;) {
        size_t n = 0;
        const unsigned char *p = t.data(&n);
        n = std::min<size_t>(n, 4 - got);
        std::memcpy(stored + got, p, n);
        t.advance(n);
        got += n;
    }
    w.stored_adler = load_be32(stored);
    return true;
}

// One thread's share: parts taken in turn until none is left or one has
// not held.
void run_parts(void *arg)
{
    parts_work &w = *static_cast<parts_work *>(arg);
    part_inflater inflater;
    const size_t slot_rows = std::max<size_t>(1, slot_target / w.raw_row);
    const size_t slot_bytes = slot_rows * w.raw_row;
    unsigned char *slot = nullptr;
    for (;;) {
        if (w.refused.load(std::memory_order_relaxed)) break;
        const size_t k = w.next.fetch_add(1);
        if (k >= w.part_count) break;
        if (!slot && !(slot = static_cast<unsigned char *>(std::malloc(slot_bytes)))) {
            w.refused = true;
            break;
        }
        if (!decode_part(w, k, inflater, slot, slot_bytes)) {
            w.refused = true;
            break;
        }
    }
    std::free(slot);
}

// The zlib header the stream-order decoder takes with ISA-L: deflate with
// a 32 KiB window, check bits right, no preset dictionary.
bool header_fits(const stream_piece *pieces, size_t count)
{
    unsigned char h[2];
    size_t got = 0;
    for (size_t i = 0; i < count && got < 2; i++)
        for (size_t j = 0; j < pieces[i].size && got < 2; j++) h[got++] = pieces[i].data[j];
    if (got < 2) return false;
    return h[0] == 0x78 && (h[0] * 256 + h[1]) % 31 == 0 && !(h[1] & 0x20);
}

} // namespace

int decode_parts(const picture_rows &rows, unsigned char *map, size_t stride, const stream_piece *pieces,
                 size_t piece_count, uint64_t stream_size, const std::vector<image_part> &parts,
                 unsigned threads)
{
    if (parts.empty() || !piece_count || !rows.height || !header_fits(pieces, piece_count))
        return parts_refused;
    // Where each piece starts in the stream.
    auto *starts = static_cast<uint64_t *>(std::malloc(piece_count * sizeof(uint64_t)));
    auto *adlers = static_cast<uint32_t *>(std::malloc(parts.size() * sizeof(uint32_t)));
    if (!starts || !adlers) {
        std::free(starts);
        std::free(adlers);
        return parts_refused;
    }
    uint64_t at = 0;
    for (size_t i = 0; i < piece_count; i++) {
        starts[i] = at;
        at += pieces[i].size;
    }
    parts_work w{};
    w.rows = rows;
    w.map = map;
    w.stride = stride;
    w.raw_row = size_t(rows.row_bytes) + 1;
    w.pieces = pieces;
    w.starts = starts;
    w.piece_count = piece_count;
    w.stream_size = std::min(stream_size, at);
    w.parts = parts.data();
    w.part_count = parts.size();
    w.adlers = adlers;

    // Idle pool workers take parts beside this thread; none idle, this
    // thread decodes them all.
    pool_ticket tickets[pool_max_workers];
    unsigned helpers = 0;
    const size_t want =
        std::min<size_t>(std::min<size_t>(threads ? threads - 1 : 0, pool_max_workers), parts.size() - 1);
    while (helpers < want && pool_try_start(run_parts, &w, &tickets[helpers])) helpers++;
    run_parts(&w);
    for (unsigned i = 0; i < helpers; i++) pool_wait(tickets[i]);

    int rc = w.refused ? parts_refused : 0;
    if (!rc) {
        uint32_t adler = adlers[0];
        for (size_t k = 1; k < parts.size(); k++) {
            const uint32_t end = k + 1 < parts.size() ? parts[k + 1].first_row : rows.height;
            adler = adler_combine(adler, adlers[k], uint64_t(end - parts[k].first_row) * w.raw_row);
        }
        if (adler != w.stored_adler) rc = parts_refused;
    }
    std::free(starts);
    std::free(adlers);
    return rc;
}

} // namespace vxpng
