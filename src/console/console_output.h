// Standard output as one of the tool's outputs: what was printed counts
// only once it has reached the file, pipe or terminal behind it.
#ifndef VXPNG_CONSOLE_OUTPUT_H
#define VXPNG_CONSOLE_OUTPUT_H

namespace vxtools {

// Flushes standard output. False when this flush or an earlier write to
// standard output failed; the first failure's errno is kept.
bool FlushStandardOutput();

// The errno of the first failed write to standard output seen by
// FlushStandardOutput, or 0.
int StandardOutputError();

}  // namespace vxtools

#endif  // VXPNG_CONSOLE_OUTPUT_H
