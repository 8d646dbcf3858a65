#include "console/vxpng_console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

VxPngConsole::VxPngConsole() { std::memset(&png_, 0, sizeof png_); }

VxPngConsole::~VxPngConsole() { Release(); }

void VxPngConsole::Release() { free_png_file(&png_); }

int VxPngConsole::Deinit() {
  Release();
  return 0;
}

int VxPngConsole::Init(const std::string& path) {
  uint32_t version = vxpng_version();
  std::printf("Vexlor png version: %u.%u.%u.%u\n", version & 0xFFu, (version >> 8) & 0xFFu,
              (version >> 16) & 0xFFu, (version >> 24) & 0xFFu);

  // The library opens the file once, tests its kind and loads it.
  input_path_ = path;
  vxpng_outcome outcome;
  vxpng_load_path(path.c_str(), nullptr, &png_, &outcome);
  switch (outcome.status) {
    case VXPNG_STATUS_LOADED:
      return 0;
    case VXPNG_STATUS_UNREADABLE:
      // A missing or forbidden path is no annotated PNG to this tool; a
      // system that ran out of resources or failed a read is reported.
      if (outcome.errnum == ENOMEM || outcome.errnum == EMFILE || outcome.errnum == ENFILE ||
          outcome.errnum == EIO) {
        std::printf("Failed to read file %s: %s\n", path.c_str(), std::strerror(outcome.errnum));
        return outcome.errnum == ENOMEM ? int{kOutOfMemory} : int{kFileOpenFailed};
      }
      break;
    case VXPNG_STATUS_NOT_ANNOTATED:
      break;
    default:
      std::printf("Failed to load png file %s, error %d\n", path.c_str(), outcome.code);
      return outcome.status == VXPNG_STATUS_NO_MEMORY ? kOutOfMemory : kLoadFailed;
  }
  std::printf("Not Vexlor png file...\n");
  return kNotAnnotated;
}

int VxPngConsole::Parser() {
  FormatPngInfoNode();
  FormatDevInfoNode();
  FormatIRInfoNode();
  FormatProjectorInfoNode();
  FormatExtrinsicInfoNode();
  FormatDriverInfoNode();
  FormatEnvInfoNode();
  FormatDataInfoNode();
  FormatDisInfoNode();
  return Write();
}
