// VxPngConsole::Write: serializes the document, prints it, and writes the
// .json and .raw files named after the input.
#include <cstdio>

#include "console/output_name.h"
#include "console/vxpng_console.h"
#include "console_output.h"
#include "os/files.h"
#include "records/document_builder.h"
#include "records/record_table.h"

namespace {

// True when `name` is the input file itself (same device and inode: the
// same path, or a link to it), so that creating the output would destroy
// the user's image.
bool IsInputFile(const std::string& name, const std::string& input) {
  return vxtools::IsSameFile(name, input);
}

bool RefuseInputOverwrite(const std::string& name, const std::string& input) {
  if (!IsInputFile(name, input)) return false;
  std::printf("Refusing to overwrite input file %s\n", name.c_str());
  return true;
}

// An output file that failed for want of memory ends the run as out of
// memory; any other failure as a failed output.
int OutputFailure(int file_error) {
  return file_error == kFileOutOfMemory ? kOutOfMemory : kOutputFailed;
}

}  // namespace

int VxPngConsole::Write() {
  root_[vxtools::kRootKey] = nodes_;
  const std::string text = vxtools::DocumentText(root_);
  if (text.empty()) {
    std::printf("JSON format failed...\n");
    return kJsonFailed;
  }

  std::printf("************************* VXPNG Parsing Results *************************\n");
  std::printf("%s\n", text.c_str());
  // The banner and the document reach the console before any file is
  // touched, whatever stands behind standard output. A failure here is
  // reported when the run ends.
  vxtools::FlushStandardOutput();

  const std::string base = vxtools::OutputBaseName(input_path_);

  const std::string json_name = base + ".json";
  if (RefuseInputOverwrite(json_name, input_path_)) return kOutputFailed;
  FileUtility json_file(json_name.c_str(), text.data(), static_cast<unsigned int>(text.size()),
                        "w");
  if (!json_file.IsValid()) {
    std::printf("Failed to write json file %s, error %d\n", json_file.GetFileName(),
                json_file.GetError());
    return OutputFailure(json_file.GetError());
  }

  const std::string raw_name = base + ".raw";
  if (RefuseInputOverwrite(raw_name, input_path_)) return kOutputFailed;
  const unsigned int map_length = png_.row_bytes * png_.height;
  FileUtility raw_file(raw_name.c_str(), png_.map, map_length, "wb");
  if (!raw_file.IsValid()) {
    std::printf("Failed to write reference map file %s, error %d\n", raw_file.GetFileName(),
                raw_file.GetError());
    return OutputFailure(raw_file.GetError());
  }
  return 0;
}
