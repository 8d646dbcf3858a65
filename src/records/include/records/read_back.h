// The check of a copied PNG before it takes its place: the file just
// written is read back as vxpng reads it (signature, every chunk but the
// image data and its CRC, the IHDR fields, a PLTE where the colour type
// needs one, the annotation chunks), without decoding the picture. So a
// copy that vxpng would refuse is never put in place.
#ifndef VXPNG_READ_BACK_H
#define VXPNG_READ_BACK_H

#include <cstdio>
#include <string>

#include "vxpng.h"

namespace vxtools {

// Flushes `stream` (open for reading as well as writing) and loads the
// records of the datastream it holds from its start. The outcome's code is
// 0 when vxpng would read the file.
vxpng_outcome ReadBack(FILE* stream);

// The message for a copy of `source` that failed the read back: the
// source's fault ("SOURCE: not a PNG, or damaged (...)") or the system's
// ("cannot read back TEMP: ...").
std::string ReadBackFailure(const vxpng_outcome& outcome, const std::string& source);

}  // namespace vxtools

#endif  // VXPNG_READ_BACK_H
