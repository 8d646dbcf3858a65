#include "console/vxpng_console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

VxPngConsole::VxPngConsole() { std::memset(&png_, 0, sizeof png_); }

VxPngConsole::~VxPngConsole() { Release(); }

void VxPngConsole::Release() {
  free_png_file(&png_);
  input_.reset();
}

int VxPngConsole::Deinit() {
  Release();
  return 0;
}

int VxPngConsole::Init(const std::string& path) {
  uint32_t version = vxpng_version();
  std::printf("Vexlor png version: %u.%u.%u.%u\n", version & 0xFFu, (version >> 8) & 0xFFu,
              (version >> 16) & 0xFFu, (version >> 24) & 0xFFu);

  errno = 0;
  if (!is_vxpng(path.c_str())) {
    // The test answers false also when the system failed it; errno tells
    // such a failure from a file of another kind, missing or unreadable.
    const int error = errno;
    if (error == ENOMEM || error == EMFILE || error == ENFILE || error == EIO) {
      std::printf("Failed to read file %s: %s\n", path.c_str(), std::strerror(error));
      return error == ENOMEM ? int{kOutOfMemory} : int{kFileOpenFailed};
    }
    std::printf("Not Vexlor png file...\n");
    return kNotAnnotated;
  }

  input_.reset(new FileUtility(path.c_str(), "rb"));
  if (input_->GetError() == kFileOutOfMemory) {
    std::printf("Failed to read file %s, error %d\n", path.c_str(), input_->GetError());
    return kOutOfMemory;
  }
  if (!input_->IsValid()) {
    std::printf("Failed to open file %s, error %d\n", path.c_str(), input_->GetError());
    return kFileOpenFailed;
  }

  int result = load_png_file(input_->GetFileHandle(), &png_);
  if (result != 0) {
    std::printf("Failed to load png file %s, error %d\n", path.c_str(), result);
    return result == VXPNG_ENOMEM ? kOutOfMemory : kLoadFailed;
  }
  return 0;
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
