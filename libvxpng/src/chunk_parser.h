// Streaming chunk parser for the reader. It sees every byte of the
// datastream once, in order, in pieces of any size, and checks what libspng
// does not: the CRC of every chunk (IDAT excepted unless asked for: libspng
// checks those, the fast decoder has the parser do it),
// the placement of vxHD and vxRC chunks, and the end of IEND. It collects the
// header and the catalogue records as their bytes arrive.
#ifndef VXPNG_CHUNK_PARSER_H
#define VXPNG_CHUNK_PARSER_H

#include <cstddef>
#include <cstdint>

#include "damage.h"
#include "png_bytes.h"
#include "records.h"
#include "vxpng.h"

namespace vxpng {

class idat_decoder;

// The largest part table the parser keeps: VXPNG_WRITE_MAX_PARTS entries.
constexpr uint32_t max_part_table_bytes = 5 + 12 * VXPNG_WRITE_MAX_PARTS;

class chunk_parser {
public:
    chunk_parser() = default;
    ~chunk_parser();
    chunk_parser(const chunk_parser &) = delete;
    chunk_parser &operator=(const chunk_parser &) = delete;

    // Consumes the next n bytes. Returns 0 or a VXPNG_E* code; after an
    // error every later call returns the same code.
    int feed(const unsigned char *p, size_t n);

    // Also check IDAT CRCs.
    void check_idat_crc(bool on) { idat_crc_ = on; }
    // Also hand the IDAT data to checker (an idat_decoder in check mode),
    // and its finish() once the IDAT run has ended: its verdict on the
    // stream becomes the parser's error.
    void check_stream(idat_decoder *checker) { checker_ = checker; }
    // Accept a PNG without vxHD: its image data may then come without one,
    // as long as no vxRC appears either. A vxHD that is present is checked
    // as always.
    void header_optional(bool on) { header_optional_ = on; }

    int error() const { return error_; }
    // Where the parser stands, for a damage report: the current chunk
    // (type, index, vxRC identifier) and the offset of its start, or with
    // at_end the offset of the next byte it expects. Leaves kind and row.
    void locate(vxpng_damage *damage, bool at_end) const;
    // True while inside a chunk's data (the input ending there cuts the
    // chunk short of its declared length).
    bool in_chunk_data() const { return state_ == state::data; }
    // Notes damage the image data decoder found (kind, row, and its
    // consumed stream bytes, mapped into the current IDAT chunk) in the
    // thread's damage note.
    void note_stream_damage(int kind, int64_t row, uint64_t input_used) const;
    // The same, placed where the parser stood at place (place()).
    void note_stream_damage(int kind, int64_t row, uint64_t input_used, const stream_place &place) const;
    // Where the parser stands now, for note_stream_damage later.
    stream_place place() const;
    // The same for damage found where the IDAT run ended, once the header
    // of the chunk after it is in: placed at the end of the last IDAT.
    void note_run_end_damage(int kind, int64_t row) const;
    // True once a whole IEND chunk, CRC included, has been consumed.
    bool complete() const { return state_ == state::done; }
    uint32_t format_version() const { return version_; }
    uint32_t record_count() const { return record_count_; }
    // True once the whole IHDR chunk, CRC included, has been consumed; its
    // ihdr_length data bytes are then in ihdr().
    bool has_ihdr() const { return ihdr_length_ == ihdr_length; }
    const unsigned char *ihdr() const { return ihdr_; }
    bool seen_idat() const { return seen_idat_; }
    // True once a chunk after the IDAT run has begun (its header is in).
    bool past_idat_run() const { return seen_idat_ && !in_idat_run_; }

    // For readers that walk the container without decoding: the bytes the
    // parser needs before its next step (a field, or the rest of a chunk's
    // data), and the IDAT data bytes still to come, which skip() passes
    // over without reading them.
    size_t wanted() const;
    uint32_t idat_left() const { return state_ == state::data && kind_ == kind::idat ? left_ : 0; }
    void skip_idat(uint32_t n);
    // The data of the vxPT part table before the first IDAT, once its CRC
    // is checked: null when there is none, more than one, one too large to
    // keep (above max_part_table_bytes) or no room for it. Advice only: a
    // table never changes a verdict.
    const unsigned char *part_table(size_t *size) const
    {
        *size = part_table_fill_;
        return part_table_ok_ ? part_table_ : nullptr;
    }
    // Hands the collected records over to the caller (null when out of memory).
    vxpng_records *release_records();

private:
    enum class state { signature, header, data, crc, done };
    enum class kind { other, idat, iend, vxhd, vxrc, ihdr, plte, trns, vxpt };

    int fail(int code, int kind = VXPNG_DAMAGE_CHUNK, uint64_t offset = UINT64_MAX);
    int begin_chunk();
    int begin_chunk_type();
    int chunk_data(const unsigned char *p, size_t n);
    int end_chunk();
    int append_record(const unsigned char *p, size_t n);

    state state_ = state::signature;
    kind kind_ = kind::other;
    int error_ = 0;
    unsigned char field_[8] = {}; // signature, chunk header or CRC being assembled
    size_t field_fill_ = 0;
    uint32_t length_ = 0; // data length of the current chunk
    uint32_t left_ = 0;   // data bytes of the current chunk still to come
    uint32_t crc_ = 0;
    // For damage reports: bytes consumed, the current chunk's start, type
    // and index (chunks_ - 1), and the IDAT stream bytes before the current
    // chunk's data, which starts at idat_data_start_.
    uint64_t offset_ = 0;
    bool crc_failed_ = false;
    uint64_t chunk_start_ = 0;
    char type_[5] = {};
    uint32_t chunks_ = 0;
    uint64_t idat_stream_before_ = 0;
    uint64_t idat_stream_ = 0;
    uint64_t idat_data_start_ = 0;
    bool idat_crc_ = false;
    idat_decoder *checker_ = nullptr;
    bool in_idat_run_ = false;
    bool first_chunk_ = true;
    bool seen_idat_ = false;
    bool seen_header_ = false;
    bool header_optional_ = false;
    bool seen_record_ = false; // any vxRC, reserved identifiers included
    uint32_t version_ = 0;
    unsigned char header_[header_length] = {};
    unsigned char ihdr_[ihdr_length] = {};
    uint32_t ihdr_length_ = 0; // ihdr_length once a whole IHDR of that length passed

    // The first PLTE and tRNS chunks, kept for vxpng_get_palette.
    unsigned char plte_[768] = {};
    uint32_t plte_length_ = 0;
    bool has_plte_ = false;
    unsigned char trns_[256] = {};
    uint32_t trns_length_ = 0;
    bool has_trns_ = false;

    // Current vxRC: its identifier (-1 before the identifier byte) and the
    // bytes after it, in a buffer that grows only as bytes arrive.
    int record_id_ = -1;
    unsigned char *record_buf_ = nullptr;
    size_t record_fill_ = 0;
    size_t record_cap_ = 0;

    vxpng_records *records_ = nullptr;
    uint32_t record_count_ = 0;

    // The part table: its bytes, kept while part_table_keep_, and whether
    // exactly one whole table came before the image data.
    unsigned char *part_table_ = nullptr;
    uint32_t part_table_fill_ = 0;
    unsigned part_tables_ = 0;
    bool part_table_keep_ = false;
    bool part_table_ok_ = false;
};

} // namespace vxpng

#endif
