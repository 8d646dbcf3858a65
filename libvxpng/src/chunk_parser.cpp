#include "chunk_parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "damage.h"
#include "idat_decoder.h"
#include "png_bytes.h"
#include "vxpng.h"

namespace vxpng {

namespace {

// Copies the n bytes at chunk offset `at` into the part of dest (size
// bytes) they overlap; bytes past dest are dropped.
void copy_within(unsigned char *dest, size_t size, uint32_t at, const unsigned char *p, size_t n)
{
    if (at >= size) return;
    std::memcpy(dest + at, p, std::min(n, size - at));
}

} // namespace

chunk_parser::~chunk_parser()
{
    std::free(record_buf_);
    std::free(part_table_);
    records_free(records_);
}

vxpng_records *chunk_parser::release_records()
{
    if (!records_) records_ = records_new();
    vxpng_records *out = records_;
    records_ = nullptr;
    if (out) {
        out->has_palette = has_plte_;
        out->palette_entries = plte_length_ / 3;
        std::memcpy(out->palette, plte_, sizeof plte_);
        out->has_transparency = has_trns_;
        out->transparency_length = trns_length_;
        std::memcpy(out->transparency, trns_, sizeof trns_);
    }
    return out;
}

size_t chunk_parser::wanted() const
{
    switch (state_) {
    case state::signature:
    case state::header: return 8 - field_fill_;
    case state::crc: return 4 - field_fill_;
    case state::data: return left_;
    case state::done: return 0;
    }
    return 0;
}

void chunk_parser::skip_idat(uint32_t n)
{
    if (error_ || n > idat_left()) return;
    left_ -= n;
    offset_ += n;
    if (!left_) state_ = state::crc;
}

int chunk_parser::fail(int code, int kind, uint64_t offset)
{
    if (error_) return error_;
    error_ = code;
    vxpng_damage &note = damage_note();
    if (note.kind != VXPNG_DAMAGE_NONE) return error_; // the stream decoder's, already noted
    if (code != VXPNG_EPNG && code != VXPNG_EHEADER && code != VXPNG_EIMAGE) return error_;
    locate(&note, false);
    note.kind = kind;
    if (offset != UINT64_MAX) note.offset = offset;
    return error_;
}

void chunk_parser::locate(vxpng_damage *damage, bool at_end) const
{
    std::memcpy(damage->chunk_type, type_, sizeof type_);
    damage->chunk_index = chunks_ ? chunks_ - 1 : 0;
    damage->record_id = chunks_ && kind_ == kind::vxrc ? record_id_ : -1;
    damage->offset = at_end ? offset_ : chunk_start_;
}

void chunk_parser::note_run_end_damage(int kind, int64_t row) const
{
    vxpng_damage &note = damage_note();
    if (note.kind != VXPNG_DAMAGE_NONE) return;
    note.kind = kind;
    note.row = row;
    std::memcpy(note.chunk_type, "IDAT", 5);
    note.chunk_index = chunks_ >= 2 ? chunks_ - 2 : 0;
    note.record_id = -1;
    note.offset = chunk_start_;
}

stream_place chunk_parser::place() const
{
    stream_place at{};
    vxpng_damage where{};
    locate(&where, false);
    std::memcpy(at.chunk_type, where.chunk_type, sizeof at.chunk_type);
    at.record_id = where.record_id;
    at.chunk_index = where.chunk_index;
    at.chunk_start = where.offset;
    at.data_start = idat_data_start_;
    at.stream_before = idat_stream_before_;
    at.length = length_;
    return at;
}

void chunk_parser::note_stream_damage(int kind, int64_t row, uint64_t input_used) const
{
    note_stream_damage(kind, row, input_used, place());
}

void chunk_parser::note_stream_damage(int kind, int64_t row, uint64_t input_used,
                                      const stream_place &place) const
{
    vxpng_damage &note = damage_note();
    if (note.kind != VXPNG_DAMAGE_NONE) return;
    std::memcpy(note.chunk_type, place.chunk_type, sizeof note.chunk_type);
    note.record_id = place.record_id;
    note.chunk_index = place.chunk_index;
    note.kind = kind;
    note.row = row;
    // Into the IDAT chunk's data; bytes the inflater read ahead from an
    // earlier chunk count from its start.
    const uint64_t into = input_used > place.stream_before ? input_used - place.stream_before : 0;
    note.offset = place.data_start + std::min<uint64_t>(into, place.length);
}

int chunk_parser::feed(const unsigned char *p, size_t n)
{
    while (n && !error_) {
        switch (state_) {
        case state::signature:
        case state::header:
        case state::crc: {
            const size_t want = state_ == state::crc ? 4 : 8;
            const size_t take = std::min(n, want - field_fill_);
            std::memcpy(field_ + field_fill_, p, take);
            field_fill_ += take;
            p += take;
            n -= take;
            offset_ += take;
            if (field_fill_ < want) break;
            field_fill_ = 0;
            if (state_ == state::signature) {
                if (std::memcmp(field_, png_signature, 8) != 0)
                    return fail(VXPNG_EPNG, VXPNG_DAMAGE_SIGNATURE, 0);
                state_ = state::header;
            } else if (state_ == state::header) {
                chunk_start_ = offset_ - 8;
                std::memcpy(type_, field_ + 4, 4);
                chunks_++;
                if (int rc = begin_chunk()) return fail(rc);
            } else if (int rc = end_chunk()) {
                // A CRC mismatch is reported at the CRC field.
                return crc_failed_ ? fail(rc, VXPNG_DAMAGE_CRC, offset_ - 4) : fail(rc);
            }
            break;
        }
        case state::data: {
            const size_t take = std::min<size_t>(n, left_);
            if (int rc = chunk_data(p, take)) return fail(rc);
            left_ -= static_cast<uint32_t>(take);
            p += take;
            n -= take;
            offset_ += take;
            if (!left_) state_ = state::crc;
            break;
        }
        case state::done: return 0; // bytes after IEND are not part of the datastream
        }
    }
    return error_;
}

int chunk_parser::begin_chunk()
{
    // The chunk's own rules come first, then the end of the IDAT run it
    // ends, in the order the fast decoder finds them.
    if (int rc = begin_chunk_type()) return rc;
    const bool idat = kind_ == kind::idat;
    if (checker_ && in_idat_run_ && !idat) {
        if (int rc = checker_->finish()) {
            if (checker_->damage_kind() != VXPNG_DAMAGE_NONE)
                note_run_end_damage(checker_->damage_kind(), checker_->damage_row());
            return rc;
        }
    }
    if (idat) {
        idat_stream_before_ = idat_stream_;
        idat_stream_ += length_;
        idat_data_start_ = offset_;
    }
    in_idat_run_ = idat;
    return 0;
}

int chunk_parser::begin_chunk_type()
{
    kind_ = kind::other; // until the type is known, for a damage report
    length_ = load_be32(field_);
    const unsigned char *type = field_ + 4;
    if (length_ > max_chunk_length || !type_valid(type)) return VXPNG_EPNG;
    // IHDR comes first and only once.
    if (first_chunk_ != type_is(type, "IHDR")) return VXPNG_EPNG;
    first_chunk_ = false;

    if (type_is(type, "IDAT")) {
        kind_ = kind::idat;
        if (!seen_header_ && (!header_optional_ || seen_record_)) return VXPNG_EHEADER;
        seen_idat_ = true;
    } else if (type_is(type, "IEND")) {
        kind_ = kind::iend;
    } else if (type_is(type, "IHDR")) {
        kind_ = kind::ihdr;
    } else if (type_is(type, "PLTE")) {
        kind_ = kind::plte;
    } else if (type_is(type, "tRNS")) {
        kind_ = kind::trns;
    } else if (type_is(type, "eXIf")) {
        kind_ = kind::other;
        // Exif data starts with its byte order: an empty eXIf breaks
        // PNG's rules (libspng would report it as a chunk limit).
        if (length_ == 0) return VXPNG_EPNG;
    } else if (type_is(type, "vxHD")) {
        kind_ = kind::vxhd;
        if (seen_header_ || seen_idat_ || length_ != header_length) return VXPNG_EHEADER;
    } else if (type_is(type, "vxRC")) {
        kind_ = kind::vxrc;
        if (length_ == 0) return VXPNG_EHEADER;
        // Records belong to an annotated file: one after the image data of
        // a file without vxHD is as wrong as one before it.
        if (seen_idat_ && !seen_header_) return VXPNG_EHEADER;
        seen_record_ = true;
        record_id_ = -1;
        record_fill_ = 0;
    } else if (type_is(type, "vxPT")) {
        kind_ = kind::vxpt;
        // Only a table before the image data counts, and only one: a second
        // voids the first.
        part_table_ok_ = false;
        part_table_keep_ = !seen_idat_ && ++part_tables_ == 1 && length_ <= max_part_table_bytes;
        part_table_fill_ = 0;
        if (part_table_keep_ && !part_table_ && length_) {
            part_table_ = static_cast<unsigned char *>(std::malloc(max_part_table_bytes));
            part_table_keep_ = part_table_ != nullptr;
        }
    } else {
        kind_ = kind::other;
    }

    // IDAT CRCs are left to libspng, which computes them anyway, unless the
    // fast decoder reads the image data.
    if (kind_ != kind::idat || idat_crc_) crc_ = crc_update(crc_start(), type, 4);
    left_ = length_;
    state_ = length_ ? state::data : state::crc;
    return 0;
}

int chunk_parser::chunk_data(const unsigned char *p, size_t n)
{
    if (n == 0) return 0;
    if (kind_ == kind::idat) {
        if (idat_crc_) crc_ = crc_update(crc_, p, n);
        if (!checker_) return 0;
        const int rc = checker_->feed(p, n);
        if (rc && checker_->damage_kind() != VXPNG_DAMAGE_NONE)
            note_stream_damage(checker_->damage_kind(), checker_->damage_row(), checker_->input_used());
        return rc;
    }
    crc_ = crc_update(crc_, p, n);
    const uint32_t at = length_ - left_;
    if (kind_ == kind::vxhd) {
        std::memcpy(header_ + at, p, n);
    } else if (kind_ == kind::ihdr) {
        copy_within(ihdr_, sizeof ihdr_, at, p, n);
    } else if (kind_ == kind::plte && !has_plte_) {
        copy_within(plte_, sizeof plte_, at, p, n);
    } else if (kind_ == kind::trns && !has_trns_) {
        copy_within(trns_, sizeof trns_, at, p, n);
    } else if (kind_ == kind::vxpt && part_table_keep_) {
        std::memcpy(part_table_ + at, p, n);
        part_table_fill_ = at + uint32_t(n);
    } else if (kind_ == kind::vxrc) {
        if (record_id_ < 0) {
            record_id_ = p[0];
            p++;
            n--;
        }
        // Reserved identifiers are skipped without storing their bytes.
        if (record_id_ < int(catalogue_ids) && n) return append_record(p, n);
    }
    return 0;
}

int chunk_parser::append_record(const unsigned char *p, size_t n)
{
    const size_t need = record_fill_ + n;
    if (need > record_cap_) {
        // Grow geometrically but never past the declared length, so memory
        // follows the bytes actually received, not what a header claims.
        size_t cap = std::max<size_t>(record_cap_ * 2, 256);
        cap = std::max(cap, need);
        cap = std::min<size_t>(cap, length_ - 1);
        auto *grown = static_cast<unsigned char *>(std::realloc(record_buf_, cap));
        if (!grown) return VXPNG_ENOMEM;
        record_buf_ = grown;
        record_cap_ = cap;
    }
    std::memcpy(record_buf_ + record_fill_, p, n);
    record_fill_ = need;
    return 0;
}

int chunk_parser::end_chunk()
{
    crc_failed_ = (kind_ != kind::idat || idat_crc_) && load_be32(field_) != crc_;
    if (crc_failed_) return VXPNG_EPNG;

    switch (kind_) {
    case kind::ihdr:
        // The decoder judges the fields; a records-only reader does so itself.
        ihdr_length_ = length_ == ihdr_length ? ihdr_length : 1;
        break;
    case kind::plte:
        // The first PLTE of a valid length is kept; the decoder refuses
        // the others, a records-only reader checks them itself.
        if (!has_plte_ && length_ && length_ <= sizeof plte_ && length_ % 3 == 0) {
            has_plte_ = true;
            plte_length_ = length_;
        }
        break;
    case kind::trns:
        if (!has_trns_ && length_ <= sizeof trns_) {
            has_trns_ = true;
            trns_length_ = length_;
        }
        break;
    case kind::vxpt: part_table_ok_ = part_table_keep_; break;
    case kind::vxhd:
        if (std::memcmp(header_, header_magic, sizeof header_magic) != 0) return VXPNG_EHEADER;
        if (header_[5] != VXPNG_FORMAT_VERSION) return VXPNG_EHEADER;
        version_ = header_[5];
        seen_header_ = true;
        break;
    case kind::vxrc:
        if (record_id_ < int(catalogue_ids)) {
            if (!records_ && !(records_ = records_new())) return VXPNG_ENOMEM;
            if (records_->present[record_id_]) return VXPNG_EHEADER;
            records_->present[record_id_] = true;
            records_->size[record_id_] = static_cast<uint32_t>(record_fill_);
            // The store owns the buffer now; an empty record keeps a null pointer.
            if (record_fill_) {
                records_->data[record_id_] = record_buf_;
                record_buf_ = nullptr;
                record_cap_ = 0;
            }
            record_count_++;
        }
        record_fill_ = 0;
        break;
    case kind::iend: state_ = state::done; return 0;
    default: break;
    }
    state_ = state::header;
    return 0;
}

} // namespace vxpng
