// The fast decoder's image data stage: the concatenated IDAT data goes in,
// in pieces of any size, and the reference map comes out. The zlib stream is
// inflated with ISA-L where the library is built with it (zlib itself for
// streams that declare a window below 32 KiB, whose distance limit ISA-L
// does not enforce), with zlib otherwise, in blocks of rows: into the map
// itself when its rows are packed, else into a ring of blocks. The rows
// are de-filtered into the map, on a pool worker (thread_pool.h) above a
// size threshold when one is idle. The stream must be exact: a valid zlib
// header, the picture's rows and nothing more, the final block and a
// matching Adler-32.
// IDAT data after the end of such a stream is not part of it and is
// ignored, as libpng does.
//
// In check mode (start_check) the same inflater only judges the stream of a
// picture that another decoder reconstructs: it inflates into scratch
// space, checks each row's filter byte as it comes out, and applies the
// same rules to the stream, so that both decode paths refuse the same
// streams at the same point.
#ifndef VXPNG_IDAT_DECODER_H
#define VXPNG_IDAT_DECODER_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "damage.h"
#include "thread_pool.h"
#include "vxpng.h"

struct inflate_state;
struct z_stream_s;

namespace vxpng {

struct picture_rows {
    uint32_t height;
    uint32_t row_bytes; // map bytes per row, without the filter byte
    unsigned bpp;       // bytes per complete pixel, at least 1
    uint8_t bit_depth;
    uint64_t row_bits; // used bits per row, for the padding of packed rows
};

// Raw image data (filter bytes included) from which the pipeline is used by
// default. It saves at most the de-filter's share of a load (a tenth on
// 16-bit depth, less on rows without filters) and costs some CPU time
// beside the one-thread decode (the rows cross from one core's cache to
// the other's, and each batch wakes the worker): 1.02-1.06 times from a
// 2048x1536 16-bit frame (6 MiB) up, 1.05-1.13 at 1280x1024 (2.5 MiB).
constexpr uint64_t pipeline_threshold = uint64_t(4) << 20;

class idat_decoder {
public:
    idat_decoder() = default;
    ~idat_decoder();
    idat_decoder(const idat_decoder &) = delete;
    idat_decoder &operator=(const idat_decoder &) = delete;

    // Prepares decoding into map (row_bytes * height bytes). Pictures of at
    // least pipeline_min_bytes raw bytes run through the two-thread
    // pipeline (UINT64_MAX: none). Returns 0 or VXPNG_ENOMEM.
    // Rows are stride bytes apart in the map.
    int start(const picture_rows &rows, unsigned char *map, size_t stride, uint64_t pipeline_min_bytes);
    // Prepares check mode for a picture of the given IHDR fields, Adam7
    // interlaced or not. Returns 0 or VXPNG_ENOMEM.
    int start_check(uint32_t width, uint32_t height, uint8_t color_type, uint8_t bit_depth, bool interlaced);
    // Prepares decoding an Adam7 interlaced picture into map (rows stride
    // bytes apart, as start): each pass's rows are de-filtered as they come
    // out and their pixels put in place, on the calling thread. Returns 0
    // or VXPNG_ENOMEM.
    int start_interlaced(const picture_rows &rows, uint32_t width, uint8_t color_type, unsigned char *map,
                         size_t stride);
    // Consumes the next n bytes of IDAT data. Returns 0 or a VXPNG_E* code;
    // after an error every later call returns it.
    int feed(const unsigned char *p, size_t n);
    // Where the parser stands for the data fed next (the chunk it is in):
    // kept with each block of rows handed to the pipeline's worker, so that
    // a bad row found there later is placed where the one-thread decode
    // finds it.
    void set_place(const stream_place &place) { place_ = place; }
    // The IDAT data has ended: returns 0 once every row is in the map, or the
    // error that explains the stream's end.
    int finish();
    // For a failure found outside the image data (a CRC, the end of the
    // file): waits until every complete row inflated so far has been
    // de-filtered and returns VXPNG_EIMAGE if one had a bad filter byte,
    // since that came first in the stream; 0 otherwise.
    int settle();
    // Ends the pipeline's share, if any: its pool worker no longer writes
    // the map or touches the decoder after.
    void stop();
    // True when a pool worker runs the pipeline's de-filter.
    bool threaded() const { return worker_started_; }

    // After an error: its kind (VXPNG_DAMAGE_*), the raw row the inflater
    // had reached (rows counted through the passes), and the stream bytes
    // consumed by then.
    int damage_kind() const { return damage_kind_; }
    int64_t damage_row() const
    {
        // A bad filter byte found by the de-filter is in the row it reached.
        if (damage_kind_ == VXPNG_DAMAGE_FILTER)
            return check_ || adam7_ ? int64_t(filter_rows_) : int64_t(next_row_);
        return row_at(produced_);
    }
    uint64_t input_used() const { return stamped_ ? stamp_.input_used : input_used_; }
    // After an error the pipeline's worker found: where the parser stood when
    // the block of rows with the bad row was handed over (what a damage
    // report places it by, beside input_used). Null otherwise: the parser's
    // place now.
    const stream_place *damage_place() const { return stamped_ ? &stamp_.place : nullptr; }

private:
    int fail(int code, int kind);
    int stream_fault(int code, int kind);
    int64_t row_at(uint64_t raw) const;
    int check_header();
    int inflate_some(unsigned char *out, size_t out_len, const unsigned char *&p, size_t &n,
                     size_t *produced);
    int submit(size_t rows);
    int check_filters(const unsigned char *out, size_t got);
    void lay_out(uint32_t width, uint32_t height, uint8_t color_type, uint8_t bit_depth, bool interlaced);
    int take_pass_rows(const unsigned char *p, size_t n);
    void place_pass_row(const unsigned char *row);
    int wait_idle();
    void wait_or_take_slot();
    int process_slot(unsigned char *slot, size_t rows);
    int process_in_map(size_t rows);
    int process_submitted(uint64_t index, size_t rows);
    unsigned char *raw_at(uint64_t at) const;
    unsigned char *slot_at(uint64_t index) const;
    static void worker_main(void *self);
    void worker_loop();

    picture_rows rows_{};
    unsigned char *map_ = nullptr;
    size_t stride_ = 0;      // map bytes from one row to the next
    size_t raw_row_ = 0;     // row_bytes + 1
    uint64_t raw_total_ = 0; // raw_row_ * height
    uint64_t produced_ = 0;  // raw bytes inflated so far
    int error_ = 0;
    int damage_kind_ = 0;
    int inflate_kind_ = 0; // what inflate_some's last failure was
    uint64_t input_used_ = 0;

    unsigned char header_[2] = {};
    unsigned header_fill_ = 0;
    bool ended_ = false;
    inflate_state *isal_ = nullptr;
    z_stream_s *zlib_ = nullptr;

    // Rows inflated into the map itself (packed rows): raw bytes from
    // map_raw_end_ (isal_overread short of the map's end) go to a tail in
    // ring_, with room for one gathered row after it. The pipeline's worker
    // rebuilds them in place behind the inflater.
    bool direct_ = false;
    uint64_t map_raw_end_ = 0;
    uint64_t raw_start_ = 0; // where in the map the raw stream starts

    // Rows in a strided map: a ring of slots, each slot_rows_ raw rows
    // (isal_overread bytes apart, so that the inflater's read past one slot
    // never touches the next one): ring_slots when pipelined, else one.
    static constexpr size_t ring_slots = 8;
    // Most slots handed over and not yet rebuilt (stamps_ holds theirs).
    static constexpr size_t max_in_flight = 128;

    unsigned char *ring_ = nullptr;
    size_t slot_rows_ = 0;
    size_t slots_ = 0;
    size_t pending_max_ = 0;                // slots in flight before the inflater waits or takes one
    size_t batch_ = 0;                      // slots in flight that wake the worker
    size_t fill_ = 0;                       // bytes in the slot being filled
    uint64_t submitted_ = 0;                // slots handed to the de-filter
    uint64_t consumed_ = 0;                 // slots it has finished
    bool slot_busy_ = false;                // a slot is being de-filtered
    size_t slot_count_[max_in_flight] = {}; // rows in each submitted slot
    uint32_t next_row_ = 0;                 // next row the de-filter reconstructs
    int filter_error_ = 0;
    uint64_t filter_slot_ = 0; // the slot whose row had a bad filter byte

    // Where each slot in flight was handed over, and the one a failure was
    // reported by.
    struct slot_stamp {
        uint64_t input_used;
        stream_place place;
    };
    stream_place place_{};
    slot_stamp stamps_[max_in_flight] = {};
    slot_stamp stamp_{};
    bool stamped_ = false;

    // Check mode: the raw layout as runs of equal rows (one per Adam7 pass,
    // or one for the whole picture) and the stream offset of the next
    // filter byte.
    bool check_ = false;
    struct row_run {
        uint64_t raw_row; // bytes of one row, filter byte included
        uint32_t rows;
    };
    row_run runs_[7] = {};
    unsigned run_pass_[7] = {};  // the Adam7 pass of each run
    uint32_t run_width_[7] = {}; // its rows' width in pixels
    unsigned run_count_ = 0, run_at_ = 0;
    uint32_t run_row_ = 0;
    uint64_t next_filter_ = 0;
    uint64_t filter_rows_ = 0; // filter bytes checked

    // Interlaced decoding: the raw row being assembled (row_fill_ bytes so
    // far) and the pass's last two reconstructed rows.
    bool adam7_ = false;
    unsigned char *pass_raw_ = nullptr;
    unsigned char *pass_rows_[2] = {};
    size_t row_fill_ = 0;
    unsigned pass_current_ = 0;

    bool worker_started_ = false;
    bool stop_ = false;
    pool_ticket worker_{}; // the pool worker running worker_loop
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work_ = PTHREAD_COND_INITIALIZER; // a slot submitted, or stop
    pthread_cond_t done_ = PTHREAD_COND_INITIALIZER; // a slot consumed, or an error
};

} // namespace vxpng

#endif
