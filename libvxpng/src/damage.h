// Where a load found damage: each load starts with a clean note, the
// parser and the decoders fill it in as they fail (the first fault found
// stays), and the load leaves it for vxpng_outcome_detail on its thread.
#ifndef VXPNG_DAMAGE_H
#define VXPNG_DAMAGE_H

#include <cstdint>

#include "vxpng.h"

namespace vxpng {

class chunk_parser;

// Where the parser stood in the IDAT run when the image data decoder took
// some of it: the chunk it was in and how the stream's bytes map into that
// chunk's data. A report of damage the decoder finds later is placed by it.
struct stream_place {
    char chunk_type[5];
    int record_id;
    uint32_t chunk_index;
    uint64_t chunk_start;
    uint64_t data_start;    // the chunk's first data byte in the file
    uint64_t stream_before; // the IDAT stream bytes before it
    uint32_t length;        // its data bytes
};

// The calling thread's note of its current (or most recent) load.
vxpng_damage &damage_note();

// A load begins: nothing known.
void damage_reset();

// A load ended with code rc. Completes the note: where nothing filled it
// in, its kind follows from rc and from how the input ended (ended: the
// input ran out before the parser was done), and the place is the
// parser's; a load that did not fail on damage leaves no note.
void damage_settle(int rc, const chunk_parser &parser, bool ended);

} // namespace vxpng

#endif
