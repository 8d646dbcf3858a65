#include "loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "errors.h"

namespace vxpng_py {

LoadOutcome Load(const std::string& path, bool records_only, png_file* png) {
  LoadOutcome outcome;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    outcome.errnum = errno;
    return outcome;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    outcome.errnum = errno;
    close(fd);
    return outcome;
  }
  if (S_ISDIR(st.st_mode)) {
    outcome.errnum = EISDIR;
    close(fd);
    return outcome;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    outcome.result = VXPNG_EPNG;
    outcome.not_annotated = true;
    return outcome;
  }
  FILE* stream = fdopen(fd, "rb");
  if (!stream) {
    outcome.errnum = errno;
    close(fd);
    return outcome;
  }
  outcome.result = records_only ? load_png_records(stream, png) : load_png_file(stream, png);
  std::fclose(stream);
  // A PNG without a well-formed vxHD, or no PNG at all, is not annotated; a
  // damaged annotated PNG is a load failure.
  if (outcome.result == VXPNG_EPNG || outcome.result == VXPNG_EHEADER)
    outcome.not_annotated = !is_vxpng(path.c_str());
  return outcome;
}

void RaiseLoad(const LoadOutcome& outcome, py::handle filename) {
  if (outcome.errnum != 0) RaiseOSError(outcome.errnum, std::strerror(outcome.errnum), filename);
  if (outcome.result != VXPNG_OK) RaiseLibraryError(outcome.result, filename, outcome.not_annotated);
}

std::shared_ptr<Loaded> LoadOrRaise(const std::string& path, py::handle filename, bool records_only) {
  auto loaded = std::make_shared<Loaded>();
  LoadOutcome outcome;
  {
    py::gil_scoped_release release;
    outcome = Load(path, records_only, &loaded->png);
  }
  RaiseLoad(outcome, filename);
  return loaded;
}

}  // namespace vxpng_py
