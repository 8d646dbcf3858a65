/*
 * Judges a freshly written copy by loading it again through the library in its records-only mode,
 * and words the outcome as a failed read back or as a fault of the source.
 */
#include "records/read_back.h"

#include <cerrno>
#include <cstring>

namespace vxtools {

vxpng_outcome ReadBack(FILE* stream) {
  // Preset to a read failure, so that a failed flush needs only errnum filled in.
  vxpng_outcome outcome{VXPNG_STATUS_UNREADABLE, VXPNG_EREAD, 0};
  if (std::fflush(stream) != 0) {
    outcome.errnum = errno ? errno : EIO;
    return outcome;
  }
  png_file png;
  const vxpng_load_options options{VXPNG_LOAD_RECORDS_ONLY, 0, nullptr, 0, 0};
  vxpng_load_stream(stream, &options, &png, &outcome);
  free_png_file(&png);
  return outcome;
}

std::string ReadBackFailure(const vxpng_outcome& outcome, const std::string& source) {
  if (outcome.status == VXPNG_STATUS_UNREADABLE)
    return "cannot read back the copy of " + source + ": " +
           std::strerror(outcome.errnum ? outcome.errnum : EIO);
  if (outcome.code == VXPNG_EPNG || outcome.status == VXPNG_STATUS_NOT_ANNOTATED)
    return source + ": not a PNG, or damaged (" + vxpng_strerror(outcome.code) + ")";
  return source + ": " + vxpng_strerror(outcome.code);
}

}  // namespace vxtools
