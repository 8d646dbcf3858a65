/*
 * Walks the records once and stops at the first that breaks a rule, with a small table of the
 * identifiers seen to catch repeats.
 */
#include "record_args.h"

#include "png_bytes.h"

namespace vxpng {

int check_records(const vxpng_record *records, size_t count)
{
    if (count && !records) return VXPNG_EARG;
    bool seen[catalogue_ids] = {};
    for (size_t i = 0; i < count; i++) {
        const vxpng_record &r = records[i];
        if (r.id > 255 || (r.size && !r.data)) return VXPNG_EARG;
        // One byte of the chunk holds the identifier.
        if (r.size > max_chunk_length - 1) return VXPNG_EARG;
        // Identifiers from catalogue_ids to 255 may repeat. The test also keeps the index inside
        // seen.
        if (r.id < catalogue_ids) {
            if (seen[r.id]) return VXPNG_EARG;
            seen[r.id] = true;
        }
    }
    return VXPNG_OK;
}

} // namespace vxpng
