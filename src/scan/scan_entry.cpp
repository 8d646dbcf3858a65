#include "scan/scan_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vxpng.h"

namespace vxtools {

const char* StatusName(ScanStatus status) {
  switch (status) {
    case ScanStatus::kOk: return "ok";
    case ScanStatus::kNotAnnotated: return "not-annotated";
    case ScanStatus::kError: break;
  }
  return "error";
}

ScanEntry FailedEntry(const std::string& path, const std::string& message) {
  ScanEntry entry;
  entry.path = path;
  entry.status = ScanStatus::kError;
  entry.has_code = true;
  entry.code = kScanOpenFailed;
  entry.error = message;
  return entry;
}

namespace {

// Closes the stream (or the bare descriptor) and the record on every path.
struct OpenFile {
  int fd = -1;
  FILE* stream = nullptr;
  png_file png{};
  ~OpenFile() {
    free_png_file(&png);
    if (stream)
      std::fclose(stream);
    else if (fd >= 0)
      close(fd);
  }
};

}  // namespace

ScanEntry ScanFile(const std::string& path, bool verify) {
  ScanEntry entry;
  entry.path = path;
  OpenFile file;
  // Opening first tells a missing or forbidden path (an error) from a file
  // that is not annotated. Non-blocking, so a FIFO never stalls the scan.
  file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) return FailedEntry(path, std::strerror(errno));

  // A false answer with errno set is a failed open or read, not a verdict.
  errno = 0;
  if (!is_vxpng(path.c_str())) {
    if (errno != 0) return FailedEntry(path, std::strerror(errno));
    entry.status = ScanStatus::kNotAnnotated;
    entry.error = "not an annotated PNG";
    return entry;
  }
  // vxpng reads the input whole into a buffer of at most 4 GiB - 1 bytes;
  // a larger file fails its open step (-11), and so it does here.
  struct stat st;
  if (fstat(file.fd, &st) != 0) return FailedEntry(path, std::strerror(errno));
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX)
    return FailedEntry(path, "file too large to read (4 GiB or more)");

  file.stream = fdopen(file.fd, "rb");
  if (!file.stream) return FailedEntry(path, std::strerror(errno));
  const int result = verify ? load_png_file(file.stream, &file.png)
                            : load_png_records(file.stream, &file.png);
  if (result == VXPNG_EREAD) {
    // vxpng's read of the whole file would have failed first: -11.
    return FailedEntry(path, vxpng_strerror(result));
  }
  if (result != VXPNG_OK) {
    entry.status = ScanStatus::kError;
    entry.has_code = true;
    entry.code = result;
    entry.error = vxpng_strerror(result);
    return entry;
  }

  entry.status = ScanStatus::kOk;
  entry.has_code = true;
  entry.code = 0;
  entry.has_picture = true;
  entry.width = file.png.width;
  entry.height = file.png.height;
  entry.bit_depth = file.png.bit_depth;
  entry.color_type = file.png.color_type;
  for (size_t id = 0; id < kRecordCount; ++id) {
    const RecordLayout* layout = FindRecord(static_cast<int>(id));
    std::vector<unsigned char>& bytes = entry.records[id];
    bytes.assign(layout->size, 0);
    if (get_chunk_info(&file.png, static_cast<int>(id), bytes.data(), layout->size) != VXPNG_OK)
      bytes.clear();
  }
  return entry;
}

}  // namespace vxtools
