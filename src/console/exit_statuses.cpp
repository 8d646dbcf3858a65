/*
 * Ties each result code to a long and a short wording for the reference pages, and reduces a code
 * to the byte a process can end with.
 */
#include "console/exit_statuses.h"

#include "console/vxpng_console.h"

namespace vxtools {

// Needs the header's extern declaration above it, since a const array would otherwise be local to
// this file.
const ExitStatus kExitStatuses[] = {
    {0, "success", "success"},
    {kNoInputPath, "no path given", "no path given"},
    {kFileOpenFailed,
     "the input was opened but could not be read (for want of descriptors, or an I/O error); "
     "a path that cannot be opened gives 240",
     "unreadable input"},
    {kOutputFailed,
     "an output file or standard output could not be written, or an output would overwrite "
     "the input",
     "an output that cannot be written"},
    {kOutOfMemory,
     "out of memory, wherever it happens: reading the input, decoding the picture (the line "
     "before then gives the library's code -9), building, printing or writing the document",
     "out of memory"},
    {kJsonFailed, "the JSON document serialized to empty text", "an empty document"},
    {kNotAnnotated,
     "not an annotated PNG, or a path that cannot be opened (missing, a directory, no "
     "permission)",
     "not an annotated PNG (or a missing file)"},
    {kLoadFailed, "the library failed to load the image; the line before gives the library's code",
     "a damaged annotated PNG"},
};

// Counted here because the header declares the array without a size; a new row is included by
// itself.
const size_t kExitStatusCount = sizeof kExitStatuses / sizeof kExitStatuses[0];

// A negative code wraps: -16 becomes 240. A multiple of 256 would come out as 0, the success
// status.
int ExitStatusOf(int code) { return code & 0xFF; }

}  // namespace vxtools
