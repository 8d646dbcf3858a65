// Checks the records handed to the writer.
#ifndef VXPNG_RECORD_ARGS_H
#define VXPNG_RECORD_ARGS_H

#include <cstddef>

#include "vxpng.h"

namespace vxpng {

// VXPNG_EARG for a null array with count > 0, an identifier above 255, a
// catalogue identifier given twice, null data with a size, or a record too
// long for one chunk; 0 otherwise.
int check_records(const vxpng_record *records, size_t count);

} // namespace vxpng

#endif
