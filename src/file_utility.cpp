#include "file_utility.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace {

void PrintAccessError(int code) { std::printf("Access error: %d, %d\n", code, code); }

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHeapLimit = size_t{64} << 10;

void* MapAnonymous(size_t length, int flags) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// `size` zero bytes for the read buffer, or null. Small buffers come from
// the heap (*mapped = 0). Larger ones are anonymous mappings, which arrive
// zeroed and are filled by one read: from a huge page up they sit on huge
// page boundaries with the kernel advised to back them with huge pages,
// below that they are populated in one call, so that the read does not
// fault every 4 KiB. *mapped is the mapping's length.
unsigned char* AllocateZeroed(size_t size, size_t* mapped) {
  *mapped = 0;
  if (size < kHeapLimit) return static_cast<unsigned char*>(std::calloc(size, 1));
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (size >= kHugePage) {
    const size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
    auto* raw = static_cast<unsigned char*>(MapAnonymous(length + kHugePage, 0));
    if (!raw) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(raw);
    auto* start = reinterpret_cast<unsigned char*>((at + kHugePage - 1) & ~uintptr_t{kHugePage - 1});
    const size_t head = static_cast<size_t>(start - raw);
    if (head) munmap(raw, head);
    if (kHugePage - head) munmap(start + length, kHugePage - head);
    madvise(start, length, MADV_HUGEPAGE);  // advice only
    *mapped = length;
    return start;
  }
  const size_t length = (size + page - 1) / page * page;
  auto* buffer = static_cast<unsigned char*>(MapAnonymous(length, MAP_POPULATE));
  if (buffer) *mapped = length;
  return buffer;
}

void ReleaseZeroed(const unsigned char* buffer, size_t mapped) {
  auto* p = const_cast<unsigned char*>(buffer);
  if (mapped)
    munmap(p, mapped);
  else
    std::free(p);
}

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
  if (!write_mode_) ReleaseZeroed(content_, mapped_);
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
  if (!write_mode_ && access(file_name_.c_str(), F_OK) != 0) {
    std::printf("Access file denied..., file: %s\n", file_name_.c_str());
    return kFileMissing;
  }
  CloseStream();
  stream_ = std::fopen(file_name_.c_str(), mode);
  if (!stream_) {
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

int FileUtility::ReadJob() {
  if (write_mode_) {
    std::printf("Bad arguments...\n");
    PrintAccessError(kFileBadArguments);
    return kFileBadArguments;
  }
  int result = OpenStep(open_mode_.c_str());
  if (result != 0) {
    PrintAccessError(result);
    return result;
  }
  ReleaseZeroed(content_, mapped_);
  content_ = nullptr;
  mapped_ = 0;
  size_ = 0;

  // Only a regular file has a size to take; a pipe, a directory or a
  // device is refused before anything is allocated. The size must fit the
  // 32-bit size field with room for the terminating zero byte.
  struct stat st;
  if (fstat(fileno(stream_), &st) != 0 || !S_ISREG(st.st_mode))
    return Fail("Not a regular file:");
  if (std::fseek(stream_, 0, SEEK_END) != 0) return Fail("Failed to read");
  long end = std::ftell(stream_);
  if (end < 0) return Fail("Failed to read");
  if (static_cast<unsigned long long>(end) >= UINT32_MAX) return Fail("File too large (4 GiB or more):");
  std::rewind(stream_);

  size_ = static_cast<unsigned int>(end);
  unsigned char* buffer = AllocateZeroed(size_t{size_} + 1, &mapped_);
  if (!buffer) return Fail("Out of memory reading");
  content_ = buffer;
  if (size_ > 0 && std::fread(buffer, size_, 1, stream_) != 1) return Fail("Failed to read");
  return 0;
}

int FileUtility::WriteJob() {
  if (!write_mode_) {
    std::printf("Bad arguments...\n");
    PrintAccessError(kFileBadArguments);
    return kFileBadArguments;
  }
  int result = OpenStep(open_mode_.c_str());
  if (result != 0) {
    PrintAccessError(result);
    return result;
  }
  // A short write or a failed flush (a full disk, say) fails the job: the
  // file would otherwise be reported written while truncated.
  if (size_ > 0 && std::fwrite(content_, size_, 1, stream_) != 1) return Fail("Failed to write");
  if (std::fflush(stream_) != 0) return Fail("Failed to write");
  return 0;
}

int FileUtility::Read() { return ReadJob(); }

int FileUtility::Write() { return WriteJob(); }
