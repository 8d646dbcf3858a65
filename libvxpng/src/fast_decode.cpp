// The fast path reads the stream once, in order, through the chunk parser.
// The image data goes to idat_decoder. Everything else goes to a second
// libspng context, which judges the standard chunks exactly as the libspng
// path does, on a stand-in of the datastream: the picture declared as one
// pixel, and the IDAT run replaced by one small IDAT that encodes that
// pixel. So the two paths agree on every chunk, and only the image data is
// decoded by other code.
#include "fast_decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decode_limits.h"
#include "map_memory.h"
#include "parts_decode.h"
#include "png_bytes.h"
#include "png_rows.h"
#include "spng_errors.h"
#include "thread_pool.h"

namespace vxpng {
namespace {

// IDAT data is read in pieces of this size.
constexpr size_t read_piece = size_t(256) << 10;

class fast_load {
public:
    fast_load(stream_tee &tee, const spng_ihdr &ihdr, uint64_t pipeline_min_bytes, uint64_t parts_min_bytes,
              const map_target &target)
        : tee_(tee), ihdr_(ihdr), rows_(rows_of(ihdr)), pipeline_min_bytes_(pipeline_min_bytes),
          parts_min_bytes_(parts_min_bytes), target_(target)
    {}
    ~fast_load()
    {
        decoder_.stop(); // before the map goes
        std::free(buffer_);
        std::free(stream_);
        if (map_) map_release(map_, mapping_);
    }
    fast_load(const fast_load &) = delete;
    fast_load &operator=(const fast_load &) = delete;

    int run(png_file *png);

private:
    static int checker_read(spng_ctx *, void *user, void *dest, size_t length)
    {
        return static_cast<fast_load *>(user)->serve(static_cast<unsigned char *>(dest), length);
    }
    int serve(unsigned char *dest, size_t length);
    void queue(const unsigned char *p, size_t n);
    void queue_chunk_header(uint32_t length, const char *type);
    void build_stand_ins();
    int run_idat();
    int decode_idat();
    bool parts_usable();
    int decode_idat_parts();
    int stream_damage(int rc);
    void note_damage(int kind);
    int verdict(int read_result);
    int classify(int spng_error) const;

    stream_tee &tee_;
    const spng_ihdr ihdr_;
    const picture_rows rows_;
    const uint64_t pipeline_min_bytes_;
    const uint64_t parts_min_bytes_;
    const map_target target_;

    // Bytes queued for the checking context, served before the stream's.
    unsigned char pending_[64] = {};
    size_t pending_at_ = 0, pending_end_ = 0;
    uint64_t pass_left_ = 0; // bytes of the current chunk still to pass through
    unsigned char stand_in_ihdr_[ihdr_end] = {};
    unsigned char stand_in_idat_[24] = {};
    size_t stand_in_idat_size_ = 0;

    bool idat_seen_ = false, idat_done_ = false;
    uint32_t first_idat_length_ = 0;
    unsigned char next_header_[8] = {}; // the chunk that ended the IDAT run
    int fast_error_ = 0;

    unsigned char *map_ = nullptr;
    uint64_t mapping_ = 0;
    size_t stride_ = 0;
    unsigned char *buffer_ = nullptr;
    idat_decoder decoder_;

    // The parts path: the part table, and the image data read whole (the
    // IDAT data where it lies in memory, else read into stream_).
    std::vector<image_part> parts_table_;
    unsigned char *stream_ = nullptr;
    size_t stream_fill_ = 0, stream_cap_ = 0;
};

void fast_load::queue(const unsigned char *p, size_t n)
{
    if (pending_at_ == pending_end_) pending_at_ = pending_end_ = 0;
    std::memcpy(pending_ + pending_end_, p, n);
    pending_end_ += n;
}

void fast_load::queue_chunk_header(uint32_t length, const char *type)
{
    unsigned char h[8];
    store_be32(h, length);
    std::memcpy(h + 4, type, 4);
    queue(h, 8);
}

// The signature and an IHDR for one pixel of the same kind; a zlib stream
// of that pixel's one row: filter byte 0 and zero samples in a stored block.
void fast_load::build_stand_ins()
{
    unsigned char ihdr[ihdr_length] = {};
    store_be32(ihdr, 1);
    store_be32(ihdr + 4, 1);
    ihdr[8] = ihdr_.bit_depth;
    ihdr[9] = ihdr_.color_type;
    ihdr[10] = ihdr_.compression_method;
    ihdr[11] = ihdr_.filter_method;
    size_t fill = 0;
    auto put = [this, &fill](const unsigned char *p, size_t n) {
        std::memcpy(stand_in_ihdr_ + fill, p, n);
        fill += n;
        return true;
    };
    put(png_signature, 8);
    write_chunk(put, "IHDR", {{ihdr, sizeof ihdr}});

    const uint16_t raw = static_cast<uint16_t>(1 + row_bytes_of(1, ihdr_.color_type, ihdr_.bit_depth));
    unsigned char *z = stand_in_idat_;
    size_t n = 0;
    z[n++] = 0x78;
    z[n++] = 0x01;
    z[n++] = 0x01; // final stored block
    z[n++] = static_cast<unsigned char>(raw);
    z[n++] = 0;
    z[n++] = static_cast<unsigned char>(~raw);
    z[n++] = 0xff;
    std::memset(z + n, 0, raw);
    n += raw;
    store_be32(z + n, (uint32_t(raw) << 16) | 1); // Adler-32 of zeros
    n += 4;
    stand_in_idat_size_ = n;
}

int fast_load::serve(unsigned char *dest, size_t length)
{
    while (length) {
        if (pending_at_ < pending_end_) {
            const size_t take = std::min(length, pending_end_ - pending_at_);
            std::memcpy(dest, pending_ + pending_at_, take);
            pending_at_ += take;
            dest += take;
            length -= take;
            continue;
        }
        if (pass_left_) {
            const size_t take = size_t(std::min<uint64_t>(length, pass_left_));
            if (int r = tee_.read(dest, take)) return r;
            pass_left_ -= take;
            dest += take;
            length -= take;
            continue;
        }
        if (idat_seen_ && !idat_done_) {
            // The checking context reads past the stand-in IDAT's header.
            if (run_idat()) return SPNG_IO_ERROR;
            continue;
        }
        unsigned char h[8];
        if (int r = tee_.read(h, 8)) return r;
        const uint32_t chunk_length = load_be32(h);
        if (type_is(h + 4, "IDAT") && !idat_seen_) {
            idat_seen_ = true;
            first_idat_length_ = chunk_length;
            queue_chunk_header(uint32_t(stand_in_idat_size_), "IDAT");
        } else {
            queue(h, 8);
            pass_left_ = uint64_t(chunk_length) + 4;
        }
    }
    return 0;
}

// Decodes the IDAT run, then queues the stand-in IDAT's data and CRC and
// the header of the chunk after the run for the checking context.
int fast_load::run_idat()
{
    idat_done_ = true;
    if (int rc = decode_idat()) {
        fast_error_ = rc;
        return rc;
    }
    queue(stand_in_idat_, stand_in_idat_size_);
    unsigned char crc[4];
    const unsigned char type[4] = {'I', 'D', 'A', 'T'};
    store_be32(crc, crc_update(crc_update(crc_start(), type, 4), stand_in_idat_, stand_in_idat_size_));
    queue(crc, 4);
    queue(next_header_, 8);
    pass_left_ = uint64_t(load_be32(next_header_)) + 4;
    return 0;
}

// A read that stopped the IDAT run: the parser's verdict, a failed read or
// the end of the file, unless a row before that point has a bad filter.
int fast_load::verdict(int read_result)
{
    int rc = VXPNG_EPNG;
    if (tee_.parser.error()) rc = tee_.parser.error();
    else if (tee_.read_failed || read_result != SPNG_IO_EOF) rc = VXPNG_EREAD;
    if (int e = decoder_.settle()) {
        note_damage(VXPNG_DAMAGE_FILTER);
        return e;
    }
    return rc;
}

// The decoder's damage, placed in the current IDAT chunk.
int fast_load::stream_damage(int rc)
{
    if (decoder_.damage_kind() != VXPNG_DAMAGE_NONE) note_damage(decoder_.damage_kind());
    return rc;
}

// The decoder's damage of the given kind, in the current IDAT chunk or
// where the decoder says it was handed the rows.
void fast_load::note_damage(int kind)
{
    if (const stream_place *at = decoder_.damage_place())
        tee_.parser.note_stream_damage(kind, decoder_.damage_row(), decoder_.input_used(), *at);
    else tee_.parser.note_stream_damage(kind, decoder_.damage_row(), decoder_.input_used());
}

// The parts path is taken for a non-interlaced picture with a part table
// of more than one part that holds for its height, of at least the size
// from which a second thread pays, when a pool worker is idle. (Every
// input can be read again from its start, as the stream-order decode
// needs should a part not hold: load_image rewinds it first.)
bool fast_load::parts_usable()
{
    if (ihdr_.interlace_method || parts_min_bytes_ == UINT64_MAX) return false;
    if (uint64_t(rows_.row_bytes + 1) * rows_.height < parts_min_bytes_) return false;
    size_t size = 0;
    const unsigned char *table = tee_.parser.part_table(&size);
    if (!table) return false;
    if (parse_part_table(table, size, rows_.height, stream_size_unknown, &parts_table_) !=
        part_table_fault::none)
        return false;
    return parts_table_.size() > 1 && pool_has_idle();
}

// Reads the IDAT run whole, then decodes it by parts. Any failure on the
// way, in the chunks or in a part, is parts_refused: the load then starts
// again from the file's start in stream order, which finds and reports it
// exactly as for a file without a table.
int fast_load::decode_idat_parts()
{
    struct piece_at {
        const unsigned char *view; // in place, or null: at offset in stream_
        size_t offset, size;
    };
    std::vector<piece_at> at;
    uint64_t total = 0;
    uint64_t left = first_idat_length_;
    for (;;) {
        while (left) {
            const size_t take = size_t(std::min<uint64_t>(left, read_piece));
            if (at.size() == at.capacity()) {
                try {
                    at.reserve(at.size() * 2 + 16);
                } catch (const std::bad_alloc &) {
                    return parts_refused;
                }
            }
            if (const unsigned char *piece = tee_.view(take)) {
                at.push_back({piece, 0, take});
            } else {
                if (tee_.parser.error()) return parts_refused;
                if (stream_cap_ - stream_fill_ < take) {
                    const size_t cap = std::max(stream_cap_ * 2, stream_fill_ + take);
                    auto *grown = static_cast<unsigned char *>(std::realloc(stream_, cap));
                    if (!grown) return parts_refused;
                    stream_ = grown;
                    stream_cap_ = cap;
                }
                if (tee_.read(stream_ + stream_fill_, take)) return parts_refused;
                at.push_back({nullptr, stream_fill_, take});
                stream_fill_ += take;
            }
            total += take;
            left -= take;
        }
        unsigned char crc[4];
        if (tee_.read(crc, 4)) return parts_refused; // the parser checks it
        if (tee_.read(next_header_, 8)) return parts_refused;
        if (!type_is(next_header_ + 4, "IDAT")) break;
        left = load_be32(next_header_);
    }
    // The table again, now that the stream's size is known.
    size_t size = 0;
    const unsigned char *table = tee_.parser.part_table(&size);
    if (!table || parse_part_table(table, size, rows_.height, total, &parts_table_) != part_table_fault::none)
        return parts_refused;
    std::vector<stream_piece> pieces;
    try {
        pieces.reserve(at.size());
    } catch (const std::bad_alloc &) {
        return parts_refused;
    }
    for (const piece_at &p : at) pieces.push_back({p.view ? p.view : stream_ + p.offset, p.size});
    return decode_parts(rows_, map_, stride_, pieces.data(), pieces.size(), total, parts_table_,
                        pool_max_workers + 1);
}

int fast_load::decode_idat()
{
    if (parts_usable()) return decode_idat_parts();
    if (int e = ihdr_.interlace_method
                    ? decoder_.start_interlaced(rows_, ihdr_.width, ihdr_.color_type, map_, stride_)
                    : decoder_.start(rows_, map_, stride_, pipeline_min_bytes_))
        return e;

    uint64_t left = first_idat_length_;
    for (;;) {
        while (left) {
            const size_t take = size_t(std::min<uint64_t>(left, read_piece));
            // Data already in memory is inflated where it lies.
            if (const unsigned char *piece = tee_.view(take)) {
                decoder_.set_place(tee_.parser.place());
                if (int e = decoder_.feed(piece, take)) return stream_damage(e);
                left -= take;
                continue;
            }
            if (tee_.parser.error()) return verdict(SPNG_IO_ERROR);
            if (!buffer_ && !(buffer_ = static_cast<unsigned char *>(std::malloc(read_piece))))
                return VXPNG_ENOMEM;
            if (int r = tee_.read(buffer_, take)) {
                // libspng inflates what it read before the file ended.
                if (r == SPNG_IO_EOF && !tee_.parser.error()) {
                    decoder_.set_place(tee_.parser.place());
                    if (int e = decoder_.feed(buffer_, tee_.last_read)) return stream_damage(e);
                }
                return verdict(r);
            }
            decoder_.set_place(tee_.parser.place());
            if (int e = decoder_.feed(buffer_, take)) return stream_damage(e);
            left -= take;
        }
        unsigned char crc[4];
        if (int r = tee_.read(crc, 4)) return verdict(r); // the parser checks it
        if (int r = tee_.read(next_header_, 8)) return verdict(r);
        if (!type_is(next_header_ + 4, "IDAT")) break;
        left = load_be32(next_header_);
    }
    const int rc = decoder_.finish();
    // A bad row the pipeline found late is placed where it was handed over.
    if (rc && decoder_.damage_place()) note_damage(decoder_.damage_kind());
    else if (rc && decoder_.damage_kind() != VXPNG_DAMAGE_NONE)
        tee_.parser.note_run_end_damage(decoder_.damage_kind(), decoder_.damage_row());
    return rc;
}

int fast_load::classify(int spng_error) const
{
    if (fast_error_) return fast_error_;
    if (tee_.parser.error()) return tee_.parser.error();
    if (tee_.read_failed) return VXPNG_EREAD;
    return classify_decode_error(spng_error);
}

int fast_load::run(png_file *png)
{
    tee_.parser.check_idat_crc(true);
    build_stand_ins();
    queue(stand_in_ihdr_, sizeof stand_in_ihdr_);

    // As on the libspng path, the map is sized and allocated (or the
    // caller's buffer checked) before IHDR's CRC and the chunks after it
    // are read.
    const uint64_t map_size = uint64_t(rows_.row_bytes) * rows_.height;
    if (map_size >= max_map_size) return VXPNG_ETOOBIG;
    if (int e = map_for(target_, rows_.row_bytes, rows_.height, &map_, &mapping_, &stride_)) return e;
    // Then IHDR's CRC, which libspng reads with the next chunk.
    unsigned char ihdr_crc[4];
    if (int r = tee_.read(ihdr_crc, 4)) { // the parser checks it
        if (tee_.parser.error()) return tee_.parser.error();
        return r == SPNG_IO_EOF ? VXPNG_EPNG : VXPNG_EREAD;
    }

    spng_ctx *checker = new_spng_context(0);
    if (!checker) return VXPNG_ENOMEM;
    int rc = VXPNG_OK;
    size_t pixel_size = 0;
    unsigned char pixel[16];
    int e = spng_context_for_reading(checker, checker_read, this);
    if (!e) e = spng_decoded_image_size(checker, SPNG_FMT_PNG, &pixel_size);
    if (!e && pixel_size > sizeof pixel) e = SPNG_EINTERNAL;
    // The image data is decoded when the checker reads past the stand-in
    // IDAT's header.
    clear_allocation_failure();
    if (!e) e = spng_decode_image(checker, pixel, pixel_size, SPNG_FMT_PNG, 0);
    if (!e) e = spng_decode_chunks(checker);
    if (e) rc = classify(e);
    else if (tee_.parser.error()) rc = tee_.parser.error();
    else if (!tee_.parser.complete() || !idat_done_) rc = VXPNG_EPNG;
    spng_ctx_free(checker);
    if (rc) return rc;

    vxpng_records *records = tee_.parser.release_records();
    if (!records) return VXPNG_ENOMEM;
    fill_png_file(png, ihdr_, rows_, tee_, records, map_, mapping_);
    map_ = nullptr;
    return VXPNG_OK;
}

} // namespace

int decode_fast(stream_tee &tee, const spng_ihdr &ihdr, uint64_t pipeline_min_bytes, uint64_t parts_min_bytes,
                const map_target &target, png_file *png)
{
    fast_load load(tee, ihdr, pipeline_min_bytes, parts_min_bytes, target);
    return load.run(png);
}

} // namespace vxpng
