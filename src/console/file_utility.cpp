#include "console/file_utility.h"

#include <cerrno>
#include <cstdint>

#include "os/files.h"

namespace {

void PrintAccessError(int code) { std::printf("Access error: %d, %d\n", code, code); }

}  // namespace

FileUtility::FileUtility(const char* file_name, const char* mode)
    : write_mode_(0),
      error_(0),
      size_(0),
      file_name_(file_name),
      open_mode_(mode),
      stream_(nullptr),
      content_(nullptr),
      mapped_(0) {
  error_ = ReadJob();
}

FileUtility::FileUtility(const char* file_name, const void* block, unsigned int size,
                         const char* mode)
    : write_mode_(1),
      error_(0),
      size_(size),
      file_name_(file_name),
      open_mode_(mode),
      stream_(nullptr),
      content_(static_cast<const unsigned char*>(block)),
      mapped_(0) {
  error_ = WriteJob();
}

FileUtility::~FileUtility() {
  CloseStream();
  if (!write_mode_) vxpng_buffer_free(const_cast<unsigned char*>(content_), mapped_);
  content_ = nullptr;
}

void FileUtility::CloseStream() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

int FileUtility::OpenStep(const char* mode) {
  if (file_name_.empty()) {
    std::printf("Bad arguments...\n");
    return kFileBadArguments;
  }
  if (!write_mode_ && vxtools::KindOf(file_name_, true) == vxtools::PathKind::kMissing) {
    std::printf("Access file denied..., file: %s\n", file_name_.c_str());
    return kFileMissing;
  }
  CloseStream();
  errno = 0;
  stream_ = vxtools::OpenFile(file_name_, mode);
  if (!stream_) {
    if (errno == ENOMEM) {
      std::printf("Out of memory opening %s\n", file_name_.c_str());
      return kFileOutOfMemory;
    }
    std::printf("Failed to open %s\n", file_name_.c_str());
    return kFileOpenFailed;
  }
  return 0;
}

int FileUtility::Open(const char* mode) { return OpenStep(mode); }

// Prints a failed job's lines and returns its outcome.
int FileUtility::Fail(const char* what) {
  std::printf("%s %s\n", what, file_name_.c_str());
  PrintAccessError(kFileIoFailed);
  return kFileIoFailed;
}

// The start of either job: the mode must be the job's, then the open step.
// Prints the failure's lines.
int FileUtility::StartJob(bool writing) {
  if (writing != static_cast<bool>(write_mode_)) {
    std::printf("Bad arguments...\n");
    PrintAccessError(kFileBadArguments);
    return kFileBadArguments;
  }
  int result = OpenStep(open_mode_.c_str());
  if (result != 0) PrintAccessError(result);
  return result;
}

int FileUtility::ReadJob() {
  if (int result = StartJob(false)) return result;
  vxpng_buffer_free(const_cast<unsigned char*>(content_), mapped_);
  content_ = nullptr;
  mapped_ = 0;
  size_ = 0;

  // Only a regular file has a size to take; a pipe, a directory or a
  // device is refused before anything is allocated. The size must fit the
  // 32-bit size field with room for the terminating zero byte.
  if (!vxtools::IsRegularStream(stream_)) return Fail("Not a regular file:");
  if (std::fseek(stream_, 0, SEEK_END) != 0) return Fail("Failed to read");
  long end = std::ftell(stream_);
  if (end < 0) return Fail("Failed to read");
  if (static_cast<unsigned long long>(end) >= UINT32_MAX)
    return Fail("File too large (4 GiB or more):");
  std::rewind(stream_);

  size_ = static_cast<unsigned int>(end);
  auto* buffer = static_cast<unsigned char*>(vxpng_buffer_alloc(size_t{size_} + 1, &mapped_));
  if (!buffer) {
    std::printf("Out of memory reading %s\n", file_name_.c_str());
    PrintAccessError(kFileOutOfMemory);
    return kFileOutOfMemory;
  }
  content_ = buffer;
  if (size_ > 0 && std::fread(buffer, size_, 1, stream_) != 1) return Fail("Failed to read");
  return 0;
}

int FileUtility::WriteJob() {
  if (int result = StartJob(true)) return result;
  // A short write or a failed flush (a full disk, say) fails the job: the
  // file would otherwise be reported written while truncated.
  if (size_ > 0 && std::fwrite(content_, size_, 1, stream_) != 1) return Fail("Failed to write");
  if (std::fflush(stream_) != 0) return Fail("Failed to write");
  return 0;
}

int FileUtility::Read() { return ReadJob(); }

int FileUtility::Write() { return WriteJob(); }
