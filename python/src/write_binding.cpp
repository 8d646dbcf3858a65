// Writing from Python: a new annotated PNG from a map (imwrite), the records
// of a document into a copy of a PNG (annotate, the same bytes as
// vxpng-annotate), and a PNG in memory (the notebook preview). Files are
// written through a temporary file and a rename: the destination is either
// unchanged or complete. A copy made by annotate is read back as vxpng reads
// it before it takes its place.
#include <pybind11/pybind11.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binding_registry.h"
#include "convert.h"
#include "errors.h"
#include "gil.h"
#include "os/files.h"
#include "records/atomic_file.h"
#include "records/read_back.h"
#include "vxpng.h"

namespace vxpng_py {
namespace {

// What a write job ended with, decided without the GIL.
struct WriteOutcome {
  int errnum = 0;  // with `message`: the system failed on `which` file
  std::string message;
  bool on_source = false;
  int result = VXPNG_OK;
};

std::vector<vxpng_record> RecordList(const std::vector<vxtools::DocumentRecord>& records) {
  std::vector<vxpng_record> list;
  for (const vxtools::DocumentRecord& r : records)
    list.push_back({r.chunk_id, static_cast<uint32_t>(r.bytes.size()), r.bytes.data()});
  return list;
}

// Runs `encode` into a temporary file beside `path` and renames it into
// place; with `read_back`, only once the file reads as vxpng reads it.
template <typename Encode>
void WriteAtomically(const std::string& path, Encode encode, WriteOutcome* outcome,
                     bool read_back = false) {
  vxtools::AtomicFile out(path);
  std::string error;
  if (!out.Open(&error)) {
    outcome->errnum = out.error_number();
    outcome->message = error;
    return;
  }
  errno = 0;
  outcome->result = encode(out.stream());
  if (outcome->result == VXPNG_EWRITE) {
    outcome->errnum = errno;
    outcome->message = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
    return;
  }
  if (outcome->result != VXPNG_OK) return;
  if (read_back) {
    const vxpng_outcome check = vxtools::ReadBack(out.stream());
    if (check.status == VXPNG_STATUS_UNREADABLE) {
      outcome->errnum = check.errnum;
      outcome->message = "cannot read back " + path + ": " + std::strerror(check.errnum);
      return;
    }
    if (check.code != VXPNG_OK) {
      outcome->result = check.code;
      return;
    }
  }
  if (!out.Commit(&error)) {
    outcome->errnum = out.error_number();
    outcome->message = error;
  }
}

void RaiseWrite(const WriteOutcome& outcome, py::handle src_name, py::handle dst_name,
                const std::string& src_text) {
  if (!outcome.message.empty())
    RaiseOSError(outcome.errnum, outcome.message, outcome.on_source ? src_name : dst_name);
  if (outcome.result == VXPNG_OK) return;
  if (outcome.result == VXPNG_EPNG && src_name)
    RaiseLibraryError(
        outcome.result, src_name, false,
        src_text + ": not a PNG, or damaged (" + vxpng_strerror(outcome.result) + ")");
  RaiseLibraryError(outcome.result, src_name ? src_name : dst_name);
}

// The map of a picture: a C-contiguous buffer of exactly the map's size.
vxpng_picture Picture(const py::buffer_info& map, uint32_t width, uint32_t height, int bit_depth,
                      int color_type) {
  vxpng_picture picture;
  std::memset(&picture, 0, sizeof picture);
  picture.width = width;
  picture.height = height;
  picture.bit_depth = static_cast<uint8_t>(bit_depth);
  picture.color_type = static_cast<uint8_t>(color_type);
  picture.map = map.ptr;
  return picture;
}

py::buffer_info MapBuffer(py::buffer map, uint64_t expected) {
  py::buffer_info info = map.request();
  if (info.ndim < 1 || static_cast<uint64_t>(info.size * info.itemsize) != expected)
    throw py::value_error("map: expected " + std::to_string(expected) + " bytes");
  py::ssize_t stride = info.itemsize;
  for (py::ssize_t d = info.ndim - 1; d >= 0; --d) {
    if (info.shape[d] != 1 && info.strides[d] != stride)
      throw py::value_error("map: not contiguous");
    stride *= info.shape[d];
  }
  return info;
}

// 0 for a colour type and bit depth the library does not write.
uint64_t MapSize(uint32_t width, uint32_t height, int bit_depth, int color_type) {
  if (bit_depth < 0 || bit_depth > 255 || color_type < 0 || color_type > 255) return 0;
  return vxpng_row_bytes(width, static_cast<uint8_t>(color_type), static_cast<uint8_t>(bit_depth)) *
         height;
}

void WritePng(const std::string& path, py::handle filename, py::buffer map, uint32_t width,
              uint32_t height, int bit_depth, int color_type, py::handle records, int level,
              uint32_t threads, uint32_t parts) {
  const std::vector<vxtools::DocumentRecord> encoded = RecordsToWrite(records);
  const std::vector<vxpng_record> list = RecordList(encoded);
  py::buffer_info info = MapBuffer(map, MapSize(width, height, bit_depth, color_type));
  const vxpng_picture picture = Picture(info, width, height, bit_depth, color_type);
  vxpng_write_options options;
  vxpng_write_options_init(&options);
  options.level = level;
  options.threads = threads;
  options.parts = parts;
  WriteOutcome outcome;
  {
    GilReleased release;
    WriteAtomically(
        path,
        [&](FILE* out) {
          return vxpng_write_png_with(out, &picture, list.data(), list.size(), &options);
        },
        &outcome);
  }
  RaiseWrite(outcome, py::handle(), filename, std::string());
}

void Annotate(const std::string& src, py::handle src_name, py::handle records,
              const std::string& dst, py::handle dst_name) {
  const std::string src_text = py::str(py::module_::import("os").attr("fsdecode")(src_name));
  const std::vector<vxtools::DocumentRecord> encoded = RecordsToWrite(records);
  const std::vector<vxpng_record> list = RecordList(encoded);
  WriteOutcome outcome;
  {
    GilReleased release;
    std::string png;
    if (!vxtools::ReadWholeFile(src, &png)) {
      outcome.errnum = errno;
      outcome.message = std::strerror(errno);
      outcome.on_source = true;
    } else {
      WriteAtomically(
          dst,
          [&](FILE* out) {
            return vxpng_annotate(out, png.data(), png.size(), list.data(), list.size());
          },
          &outcome, true);
    }
  }
  RaiseWrite(outcome, src_name, dst_name, src_text);
}

// A PNG in memory (no records but the header chunk the library always writes).
py::bytes EncodePng(py::buffer map, uint32_t width, uint32_t height, int bit_depth,
                    int color_type) {
  py::buffer_info info = MapBuffer(map, MapSize(width, height, bit_depth, color_type));
  const vxpng_picture picture = Picture(info, width, height, bit_depth, color_type);
  char* data = nullptr;
  size_t size = 0;
  int result;
  {
    GilReleased release;
    FILE* out = open_memstream(&data, &size);
    if (!out) {
      result = VXPNG_ENOMEM;
    } else {
      result = vxpng_write_png(out, &picture, nullptr, 0);
      if (std::fclose(out) != 0 && result == VXPNG_OK) result = VXPNG_ENOMEM;
    }
  }
  if (result != VXPNG_OK) {
    std::free(data);
    if (result == VXPNG_EWRITE) result = VXPNG_ENOMEM;  // a memory stream fails only for memory
    RaiseLibraryError(result, py::none());
  }
  py::bytes png(data, size);
  std::free(data);
  return png;
}

void Register(py::module_& m) {
  m.def("write_png", &WritePng, py::arg("path"), py::arg("filename"), py::arg("map"),
        py::arg("width"), py::arg("height"), py::arg("bit_depth"), py::arg("color_type"),
        py::arg("records"), py::arg("level") = VXPNG_LEVEL_DEFAULT, py::arg("threads") = 1,
        py::arg("parts") = 1,
        "Encodes the map (contiguous, 16-bit little-endian) with the records into path (bytes).");
  m.def("annotate", &Annotate, py::arg("src"), py::arg("src_name"), py::arg("records"),
        py::arg("dst"), py::arg("dst_name"),
        "Writes src's datastream with the records into dst, as vxpng-annotate.");
  m.def("encode_png", &EncodePng, py::arg("map"), py::arg("width"), py::arg("height"),
        py::arg("bit_depth"), py::arg("color_type"), "The PNG bytes of a map.");
}

const Binding kBinding("write", &Register);

}  // namespace
}  // namespace vxpng_py
