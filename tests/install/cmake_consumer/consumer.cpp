// Loads the annotated PNG given as argument, looks up its container
// identity record, and checks that the library is the version the CMake
// package declared. Exits 0 when all of it holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "vxpng.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  png_file png;
  std::memset(&png, 0, sizeof png);
  unsigned char record[32];
  const bool loaded = load_png_file(f, &png) == VXPNG_OK && png.height == 480 &&
                      get_chunk_info(&png, 8, record, sizeof record) == VXPNG_OK &&
                      std::memcmp(record, "VXPNG", 5) == 0;
  free_png_file(&png);
  std::fclose(f);

  const uint32_t v = vxpng_version();
  const std::string version = std::to_string(v & 0xFFu) + "." + std::to_string((v >> 8) & 0xFFu) +
                              "." + std::to_string((v >> 16) & 0xFFu);
  if (version != VXPNG_PACKAGE_VERSION) {
    std::fprintf(stderr, "library %s, package %s\n", version.c_str(), VXPNG_PACKAGE_VERSION);
    return 3;
  }
  return loaded ? 0 : 1;
}
