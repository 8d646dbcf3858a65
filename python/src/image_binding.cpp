// vxpng._vxpng.Image: one loaded PNG, annotated or not. The library's map is shared
// with every array and buffer handed out, and freed when the last of them
// and the image are gone.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "batch.h"
#include "binding_registry.h"
#include "convert.h"
#include "errors.h"
#include "gil.h"
#include "loading.h"
#include "records/document_builder.h"
#include "vxpng.h"

namespace vxpng_py {
namespace {

class Image {
 public:
  explicit Image(std::shared_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}

  // True for a PNG with the annotation header.
  bool Annotated() const { return png().format_version != 0; }

  const png_file& png() const {
    if (!loaded_) throw py::value_error("I/O operation on a closed file");
    return loaded_->png;
  }

  // The map as a one-dimensional uint8 array sharing the library's memory.
  py::array Map() const {
    const png_file& p = png();
    if (!p.map) throw py::value_error("the image was opened for its records only; it has no map");
    auto* owner = new std::shared_ptr<Loaded>(loaded_);
    py::capsule base(owner, [](void* o) { delete static_cast<std::shared_ptr<Loaded>*>(o); });
    return py::array(py::dtype::of<uint8_t>(), {static_cast<py::ssize_t>(p.map_size)}, {1}, p.map,
                     base);
  }

  const Json::Value& Root() {
    if (!has_root_) {
      std::vector<vxtools::MissingRecord> missing;
      root_ = vxtools::DocumentRoot(&loaded_->png, &missing);
      has_root_ = true;
    }
    return root_;
  }

  py::dict Records() {
    if (!Annotated()) return py::dict();
    return RecordsDict(Root());
  }

  py::str Document() {
    png();
    const std::string text = vxtools::DocumentText(Root());
    return py::str(text);
  }

  py::object Palette() const {
    const png_file& p = png();
    if (p.color_type != 3) return py::none();
    vxpng_palette palette;
    const int result = vxpng_get_palette(&p, &palette);
    if (result == VXPNG_ENOREC) return py::none();
    if (result != VXPNG_OK) RaiseLibraryError(result, py::none());
    const py::ssize_t columns = palette.has_alpha ? 4 : 3;
    py::array_t<uint8_t> out({static_cast<py::ssize_t>(palette.entries), columns});
    auto view = out.mutable_unchecked<2>();
    for (uint32_t i = 0; i < palette.entries; ++i)
      for (py::ssize_t c = 0; c < columns; ++c) view(i, c) = palette.rgba[i][c];
    return std::move(out);
  }

  void Close() { loaded_.reset(); }
  bool closed() const { return !loaded_; }

 private:
  std::shared_ptr<Loaded> loaded_;
  Json::Value root_;
  bool has_root_ = false;
};

// The records dict of a records-only load; empty for a plain PNG.
py::dict RecordsOf(const std::shared_ptr<Loaded>& loaded) {
  if (loaded->png.format_version == 0) return py::dict();
  std::vector<vxtools::MissingRecord> missing;
  Json::Value root;
  {
    GilReleased release;
    root = vxtools::DocumentRoot(&loaded->png, &missing);
  }
  return RecordsDict(root);
}

// Flags of the load entry points, as the module's LOAD_* constants.
constexpr unsigned kLoadRecordsOnly = 1;
constexpr unsigned kLoadAnyPng = 2;

// The options `flags` name; ValueError for a bit no constant names.
LoadOptions OptionsOf(unsigned flags) {
  if (flags & ~(kLoadRecordsOnly | kLoadAnyPng))
    throw py::value_error("unknown load flags " + std::to_string(flags));
  LoadOptions options;
  options.records_only = (flags & kLoadRecordsOnly) != 0;
  options.any_png = (flags & kLoadAnyPng) != 0;
  return options;
}

// The records alone: a records-only load whatever `flags` say of it.
py::dict ReadRecords(const std::string& path, py::handle filename, unsigned flags) {
  return RecordsOf(LoadOrRaise(path, filename, OptionsOf(flags | kLoadRecordsOnly)));
}

py::dict ReadRecordsBuffer(const py::buffer& data, py::handle filename, unsigned flags) {
  return RecordsOf(LoadBufferOrRaise(data, filename, OptionsOf(flags | kLoadRecordsOnly)));
}

bool IsAnnotated(const std::string& path) {
  GilReleased release;
  return is_vxpng(path.c_str());
}

// (N, H, W[, C]) of a frame shape, for messages.
std::string ArrayText(const FrameShape& s) {
  std::string text = "shape (" + std::to_string(s.height) + ", " + std::to_string(s.width);
  if (s.channels > 1) text += ", " + std::to_string(s.channels);
  return text + ") and dtype " + (s.bit_depth == 16 ? "uint16" : "uint8");
}

// The buffer of an out array, checked as imstack checks it: writable, of
// the stack's exact shape (count, height, width[, channels]) and dtype,
// and C-contiguous, so that frame i is the frame-sized block at
// i * FrameBytes() and nothing is written outside the array.
py::buffer_info StackBuffer(const py::object& out, const FrameShape& frame, size_t count) {
  if (!py::isinstance<py::buffer>(out)) throw py::value_error("out must be a NumPy array");
  py::buffer_info info;
  try {
    info = py::reinterpret_borrow<py::buffer>(out).request(true);
  } catch (const py::error_already_set&) {
    throw py::value_error("out must be a writable C-contiguous array");
  }
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(count),
                                 static_cast<py::ssize_t>(frame.height),
                                 static_cast<py::ssize_t>(frame.width)};
  if (frame.channels > 1) shape.push_back(frame.channels);
  const py::ssize_t itemsize = frame.bit_depth == 16 ? 2 : 1;
  const std::string format = frame.bit_depth == 16 ? py::format_descriptor<uint16_t>::format()
                                                   : py::format_descriptor<uint8_t>::format();
  if (info.shape != shape || info.itemsize != itemsize || info.format != format)
    throw py::value_error("out does not have the stack's " + ArrayText(frame) + " for " +
                          std::to_string(count) + " frames");
  py::ssize_t stride = itemsize;
  for (size_t d = shape.size(); d-- > 0;) {
    if (shape[d] != 1 && info.strides[d] != stride)
      throw py::value_error("out must be a writable C-contiguous array");
    stride *= shape[d];
  }
  return info;
}

// The sources as vxpng/_sources.py resolves them, ("path", bytes, name) or
// ("memory", buffer, name), loaded on `threads` native threads without the
// GIL. With shape (width, height, channels, bit_depth) every picture must
// give that array; with out too (a writable buffer of N frames) 8- and
// 16-bit pictures are decoded straight into their frame, and their entry of
// the returned list is None. The first failure in input order raises as
// imread would for its source, or ValueError for another shape.
py::list LoadBatch(const py::list& sources, unsigned threads, const py::object& shape,
                   const py::object& out) {
  BatchJob job;
  std::vector<py::buffer_info> held;  // memory sources, kept while decoding
  std::vector<py::object> names;
  job.sources.resize(sources.size());
  held.reserve(sources.size());
  names.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    const py::tuple item = sources[i].cast<py::tuple>();
    BatchSource& source = job.sources[i];
    source.is_path = item[0].cast<std::string>() == "path";
    if (source.is_path) {
      source.path = item[1].cast<std::string>();
    } else {
      held.push_back(item[1].cast<py::buffer>().request());
      const py::buffer_info& info = held.back();
      if (info.ndim != 1 || (info.size > 1 && info.strides[0] != info.itemsize))
        throw py::type_error("expected a contiguous one-dimensional buffer");
      source.data = info.ptr;
      source.size = static_cast<size_t>(info.size) * static_cast<size_t>(info.itemsize);
    }
    names.push_back(py::reinterpret_borrow<py::object>(item[2]));
  }
  FrameShape frame;
  py::buffer_info stack;
  if (!shape.is_none()) {
    const auto fields = shape.cast<std::tuple<uint32_t, uint32_t, uint8_t, uint8_t>>();
    frame.width = std::get<0>(fields);
    frame.height = std::get<1>(fields);
    frame.channels = std::get<2>(fields);
    frame.bit_depth = std::get<3>(fields);
    job.shape = &frame;
    if (!out.is_none()) {
      stack = StackBuffer(out, frame, job.sources.size());
      job.stack = static_cast<uint8_t*>(stack.ptr);
    }
  }
  std::vector<BatchResult> results(job.sources.size());
  {
    GilReleased release;
    RunBatch(job, threads == 0 ? 1 : threads, &results);
  }
  py::list images;
  for (size_t i = 0; i < results.size(); ++i) {
    const BatchResult& result = results[i];
    if (result.mismatch) {
      const std::string who = names[i].is_none() ? "source " + std::to_string(i)
                                                 : py::str(names[i]).cast<std::string>();
      throw py::value_error(who + ": " + ArrayText(result.found) + " differ from the first " +
                            "source's: " + ArrayText(frame) + "; a stack holds one shape");
    }
    if (!result.ok) {
      RaiseLoad(result.outcome, names[i], &result.damage);
      throw std::runtime_error("a source of the batch was left unloaded");  // not reached
    }
    if (result.loaded)
      images.append(py::cast(Image(result.loaded)));
    else
      images.append(py::none());
  }
  return images;
}

std::string Version() {
  const uint32_t v = vxpng_version();
  return std::to_string(v & 0xFFu) + "." + std::to_string((v >> 8) & 0xFFu) + "." +
         std::to_string((v >> 16) & 0xFFu) + "." + std::to_string((v >> 24) & 0xFFu);
}

void Register(py::module_& m) {
  // The options are flags named by these constants and passed in place: a
  // call that releases the GIL takes no keyword arguments, because pybind11
  // copies them into a dictionary its dispatcher owns, and a daemon thread
  // ended at exit while re-taking the GIL would free that dictionary without
  // the GIL (a fatal error in the interpreter).
  m.attr("LOAD_RECORDS_ONLY") = py::int_(kLoadRecordsOnly);
  m.attr("LOAD_ANY_PNG") = py::int_(kLoadAnyPng);
  py::class_<Image>(m, "Image", "A loaded PNG (the library's png_file).")
      // A static function returning by value, not a constructor: pybind11
      // registers a constructor's new instance outside its exception
      // handling (out of memory there terminates the interpreter), and a
      // returned pointer is freed twice when registering it fails. A moved
      // value is registered where a failure becomes MemoryError.
      .def_static(
          "open",
          [](const std::string& path, py::handle filename, unsigned flags) {
            return Image(LoadOrRaise(path, filename, OptionsOf(flags)));
          },
          py::arg("path"), py::arg("filename"), py::arg("flags"),
          "Opens and loads path (bytes) as flags (LOAD_RECORDS_ONLY | LOAD_ANY_PNG) say; "
          "filename is what errors report.")
      .def_static(
          "from_buffer",
          [](const py::buffer& data, py::handle filename, unsigned flags) {
            return Image(LoadBufferOrRaise(data, filename, OptionsOf(flags)));
          },
          py::arg("data"), py::arg("filename"), py::arg("flags"),
          "Loads a whole PNG file's bytes (a contiguous one-dimensional buffer) in place.")
      .def_property_readonly("annotated", &Image::Annotated)
      .def_property_readonly("width", [](const Image& i) { return i.png().width; })
      .def_property_readonly("height", [](const Image& i) { return i.png().height; })
      .def_property_readonly("bit_depth", [](const Image& i) { return i.png().bit_depth; })
      .def_property_readonly("color_type", [](const Image& i) { return i.png().color_type; })
      .def_property_readonly("channels", [](const Image& i) { return i.png().channels; })
      .def_property_readonly("interlace", [](const Image& i) { return i.png().interlace; })
      .def_property_readonly("row_bytes", [](const Image& i) { return i.png().row_bytes; })
      .def_property_readonly("map_size", [](const Image& i) { return i.png().map_size; })
      .def_property_readonly("closed", &Image::closed)
      .def("map", &Image::Map, "The map's bytes as a uint8 array sharing the library's memory.")
      .def("records", &Image::Records, "The records as {key: dict} in document order.")
      .def("document", &Image::Document, "The document exactly as vxpng prints it.")
      .def("palette", &Image::Palette,
           "Colour type 3: the palette as (N, 3) or (N, 4) uint8; else None.")
      .def("close", &Image::Close, "Drops this object's share of the map.");
  m.def("read_records", &ReadRecords, py::arg("path"), py::arg("filename"), py::arg("flags"),
        "The records of path, without decoding the picture; {} for a plain PNG.");
  m.def("read_records_buffer", &ReadRecordsBuffer, py::arg("data"), py::arg("filename"),
        py::arg("flags"), "read_records on a whole PNG file's bytes.");
  m.def("load_batch", &LoadBatch, py::arg("sources"), py::arg("threads"),
        py::arg("shape") = py::none(), py::arg("out") = py::none(),
        "Loads resolved sources on native threads without the GIL; with shape and out, "
        "straight into out's frames.");
  m.def("is_vxpng", &IsAnnotated, py::arg("path"), "The library's is_vxpng on path (bytes).");
  m.def("version", &Version, "The library version as vxpng prints it.");
}

const Binding kBinding("image", &Register);

}  // namespace
}  // namespace vxpng_py
