// Prints the document of an image without records: every catalogue record
// given as "", byte for byte what vxpng writes as NAME.json for such an
// image (no final line feed). Built from the record tables, so scripts and
// tests that need this document never spell it out.
// Usage: vxpng_empty_document > empty.json
#include <cstdio>
#include <string>
#include <vector>

#include "os/process.h"
#include "records/document_builder.h"
#include "vxpng.h"

int main() {
  vxtools::BinaryStandardStreams();
  // Nothing loaded: the library answers every record look-up with an
  // error, and the builder shows each record as "".
  png_file nothing{};
  std::vector<vxtools::MissingRecord> missing;
  const std::string text = vxtools::DocumentText(vxtools::DocumentRoot(&nothing, &missing));
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::perror("vxpng_empty_document: standard output");
    return 1;
  }
  return 0;
}
