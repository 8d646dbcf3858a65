// Where a load found damage: each load starts with a clean note, the
// parser and the decoders fill it in as they fail (the first fault found
// stays), and the load leaves it for vxpng_outcome_detail on its thread.
#ifndef VXPNG_DAMAGE_H
#define VXPNG_DAMAGE_H

#include <cstdint>

#include "vxpng.h"

namespace vxpng {

class chunk_parser;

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
