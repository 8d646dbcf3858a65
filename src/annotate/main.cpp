// vxpng-annotate: writes metadata records, given as a document in the form
// vxpng prints, into a copy of a PNG without re-encoding its picture.
#include <json/value.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "os/files.h"
#include "os/process.h"
#include "records/atomic_file.h"
#include "records/document_reader.h"
#include "records/read_back.h"
#include "vxpng.h"

namespace {

constexpr char kProgram[] = "vxpng-annotate";
constexpr int kBadInput = 1;
constexpr int kBadUsage = 2;

const char kUsage[] =
    "Usage: vxpng-annotate IN.png DOC.json OUT.png\n"
    "Writes OUT.png: the PNG datastream of IN.png with a fresh vxHD chunk and one\n"
    "vxRC chunk for every record that DOC.json gives as an object. DOC.json has\n"
    "the form vxpng prints; a record given as \"\" is left out. vxHD and vxRC\n"
    "chunks already in IN.png are replaced; every other chunk is kept as it was.\n"
    "OUT.png is replaced only when complete, and may be IN.png itself.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the library version and exit\n";

int Fail(const std::string& message) { return vxtools::ReportError(kProgram, message, kBadInput); }

int Usage(const std::string& message) { return vxtools::ReportUsage(kProgram, message, kBadUsage); }

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  bool opened = false;
  if (vxtools::ReadWholeFile(path, bytes, &opened)) return true;
  *error = (opened ? "cannot read " : "cannot open ") + path + ": " + std::strerror(errno);
  return false;
}

int Annotate(const std::string& in_path, const std::string& doc_path, const std::string& out_path) {
  std::string text, error;
  if (!ReadWholeFile(doc_path, &text, &error)) return Fail(error);
  const vxtools::DocumentResult document = vxtools::ReadDocument(text);
  if (!document.ok()) return Fail(doc_path + ": " + document.error);

  std::string png;
  if (!ReadWholeFile(in_path, &png, &error)) return Fail(error);

  std::vector<vxpng_record> records;
  for (const vxtools::DocumentRecord& r : document.records)
    records.push_back({r.chunk_id, static_cast<uint32_t>(r.bytes.size()), r.bytes.data()});

  vxtools::AtomicFile out(out_path);
  if (!out.Open(&error)) return Fail(error);
  const int result =
      vxpng_annotate(out.stream(), png.data(), png.size(), records.data(), records.size());
  if (result == VXPNG_EPNG)
    return Fail(in_path + ": not a PNG, or damaged (" + vxpng_strerror(result) + ")");
  if (result == VXPNG_EWRITE)
    return Fail("cannot write " + out_path + ": " + vxpng_strerror(result));
  if (result != VXPNG_OK) return Fail(in_path + ": " + vxpng_strerror(result));
  // The copy must read as vxpng reads it; the image data stays undecoded.
  const vxpng_outcome check = vxtools::ReadBack(out.stream());
  if (check.status == VXPNG_STATUS_NO_MEMORY) throw std::bad_alloc();
  if (check.code != VXPNG_OK) return Fail(vxtools::ReadBackFailure(check, in_path));
  if (!out.Commit(&error)) return Fail(error);
  return 0;
}

// Prints what --help and --version give; a failure to get it out (a full
// disk or a closed pipe behind standard output) is the run's failure.
int Print(const std::string& text) {
  if (vxtools::PrintOut(text)) return 0;
  return Fail(std::string("cannot write standard output: ") + std::strerror(errno));
}

int Run(int argc, char** argv) {
  std::vector<std::string> paths;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--help" || arg == "-h")) {
      return Print(kUsage);
    } else if (!options_done && arg == "--version") {
      return Print(vxtools::VersionLine(kProgram));
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option '" + arg + "'");
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 3)
    return Usage("expected IN.png DOC.json OUT.png, got " + std::to_string(paths.size()) +
                 (paths.size() == 1 ? " argument" : " arguments"));
  return Annotate(paths[0], paths[1], paths[2]);
}

}  // namespace

int main(int argc, char** argv) {
  const vxtools::ToolStart start(argc, argv);
  argv = start.argv();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const Json::RuntimeError&) {
    // JsonCpp reports a failed allocation of a string's storage this way.
  }
  // Out of memory anywhere, arguments included. The message needs no
  // memory; the temporary output file is gone with the stack.
  std::fputs("vxpng-annotate: out of memory\n", stderr);
  return kBadInput;
}
