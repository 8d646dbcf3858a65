// VxPngConsole: the tool's spine. It loads one annotated PNG through
// libvxpng, turns its metadata records into one JSON document (nine group
// nodes), prints it and writes the .json and .raw files beside the input.
#ifndef VXPNG_CONSOLE_H
#define VXPNG_CONSOLE_H

#include <json/value.h>

#include <memory>
#include <string>

#include "console/file_utility.h"
#include "vxpng.h"

namespace vxtools {
struct GroupLayout;
}

// Result codes of the console, beside FileUtility's: the tool's exit
// statuses. They are not the library's codes (-3 here is no path given,
// VXPNG_ESIZE there); a library code is mapped to one of these explicitly
// and otherwise only printed (docs/vxpng.md, "Two code spaces").
enum ConsoleResult {
  kNoInputPath = -3,
  kOutputFailed = -13,
  kOutOfMemory = -14,
  kJsonFailed = -15,
  kNotAnnotated = -16,
  kLoadFailed = -17,
};

class VxPngConsole {
 public:
  VxPngConsole();
  ~VxPngConsole();

  VxPngConsole(const VxPngConsole&) = delete;
  VxPngConsole& operator=(const VxPngConsole&) = delete;

  // Prints the library version, tests and loads the input (opened and read
  // once, by the library): 0, -11, -14, -16 or -17.
  int Init(const std::string& path);
  // Runs the nine formatters, then Write: 0, -13, -14 or -15.
  int Parser();
  // Releases the record ahead of destruction.
  int Deinit();

  int FormatPngInfoNode();
  int FormatDevInfoNode();
  int FormatIRInfoNode();
  int FormatProjectorInfoNode();
  int FormatExtrinsicInfoNode();
  int FormatDriverInfoNode();
  int FormatEnvInfoNode();
  int FormatDataInfoNode();
  int FormatDisInfoNode();
  // Serializes the document, prints it and writes the two output files.
  int Write();

 private:
  int FormatGroup(const vxtools::GroupLayout& group);
  void Release();

  Json::Value root_;
  Json::Value nodes_;
  std::string input_path_;  // names the output files
  png_file png_;
};

#endif  // VXPNG_CONSOLE_H
