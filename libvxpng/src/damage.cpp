/*
 * Keeps one damage report per thread and turns it into the caller's answer. The chunk parser
 * writes the first damage it meets into the note, damage_settle then clears or completes it to
 * match the final return code, and vxpng_outcome_detail copies it out, so it has to be asked on
 * the thread that did the reading.
 */
#include "damage.h"

#include <cstring>

#include "chunk_parser.h"

namespace vxpng {
namespace {

thread_local vxpng_damage note{VXPNG_DAMAGE_NONE, "", -1, 0, 0, -1};

bool is_damage(int rc)
{
    return rc == VXPNG_EPNG || rc == VXPNG_EIMAGE || rc == VXPNG_EHEADER || rc == VXPNG_ETOOBIG ||
           rc == VXPNG_ELIMIT;
}

} // namespace

vxpng_damage &damage_note() { return note; }

// Needed before a new read: the parser's note functions leave a note alone once its kind is set,
// so a stale one would hide new damage.
void damage_reset() { note = vxpng_damage{VXPNG_DAMAGE_NONE, "", -1, 0, 0, -1}; }

void damage_settle(int rc, const chunk_parser &parser, bool ended)
{
    // Codes outside is_damage, such as VXPNG_ENOMEM, say nothing about the file, so even a note
    // already taken is dropped.
    if (!is_damage(rc)) {
        damage_reset();
        return;
    }
    if (note.kind == VXPNG_DAMAGE_NONE) {
        // The order matters: a limit code wins even if the input also ended. Input that stops 10
        // bytes into a 50-byte chunk gives LENGTH; one that stops inside a chunk header or CRC
        // gives TRUNCATED.
        if (rc == VXPNG_ETOOBIG || rc == VXPNG_ELIMIT) note.kind = VXPNG_DAMAGE_LIMIT;
        else if (ended && !parser.error())
            note.kind = parser.in_chunk_data() ? VXPNG_DAMAGE_LENGTH : VXPNG_DAMAGE_TRUNCATED;
        else if (rc == VXPNG_EIMAGE) note.kind = VXPNG_DAMAGE_INFLATE;
        else note.kind = VXPNG_DAMAGE_CHUNK;
    }
    // The parser's place, unless the part that failed gave its own.
    if (!note.chunk_type[0]) parser.locate(&note, ended && !parser.error());
}

} // namespace vxpng

extern "C" int vxpng_outcome_detail(vxpng_damage *damage)
{
    if (!damage) return VXPNG_EARG;
    *damage = vxpng::damage_note();
    // The struct is filled in either way; VXPNG_ENOREC only says that it holds no damage.
    return damage->kind == VXPNG_DAMAGE_NONE ? VXPNG_ENOREC : VXPNG_OK;
}

extern "C" const char *vxpng_damage_text(int kind)
{
    switch (kind) {
    case VXPNG_DAMAGE_NONE: return "no damage";
    case VXPNG_DAMAGE_SIGNATURE: return "no PNG signature";
    case VXPNG_DAMAGE_CHUNK: return "chunk breaks the rules";
    case VXPNG_DAMAGE_CRC: return "CRC mismatch";
    case VXPNG_DAMAGE_LENGTH: return "chunk length beyond the end of the file";
    case VXPNG_DAMAGE_TRUNCATED: return "file truncated";
    case VXPNG_DAMAGE_INFLATE: return "inflate error";
    case VXPNG_DAMAGE_FILTER: return "bad filter type";
    case VXPNG_DAMAGE_ADLER: return "Adler-32 mismatch";
    case VXPNG_DAMAGE_STREAM_END: return "image data ends early";
    case VXPNG_DAMAGE_EXTRA_ROWS: return "image data beyond the last row";
    case VXPNG_DAMAGE_LIMIT: return "beyond the reader's limits";
    }
    return "unknown damage";
}
