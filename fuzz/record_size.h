// The catalogue size of a record, from the record tables: a record the
// library counts but the tables lack fails the target rather than being
// looked up with size 0.
#ifndef VXPNG_FUZZ_RECORD_SIZE_H
#define VXPNG_FUZZ_RECORD_SIZE_H

#include <cstdint>

#include "fuzz_check.h"
#include "records/record_table.h"

inline uint32_t RecordSize(int id) {
  const vxtools::RecordLayout* layout = vxtools::FindRecord(id);
  FUZZ_CHECK(layout != nullptr);
  return layout->size;
}

#endif  // VXPNG_FUZZ_RECORD_SIZE_H
