// FileUtility owns one file for one job, done in its constructor: read the
// whole file into a zero-terminated buffer (read mode), or write one block
// given by the caller (write mode). The outcome is kept in the object; the
// stream stays open until the object is destroyed. Failures are reported
// on standard output.
#ifndef VXPNG_FILE_UTILITY_H
#define VXPNG_FILE_UTILITY_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "vxpng.h"

// Outcomes of a FileUtility job (beside 0, success). These are the tool's
// own codes, fixed by its output: -9, -10 and -12 mean something else here
// than VXPNG_ENOMEM, VXPNG_EWRITE and VXPNG_EINTERNAL in the library, and
// neither numbering is ever passed off as the other (docs/vxpng.md, "Two
// code spaces").
enum FileUtilityError {
  kFileBadArguments = -9,  // empty file name, or a job the mode does not allow
  kFileMissing = -10,      // read mode: the file does not exist
  kFileOpenFailed = -11,   // fopen returned no stream
  kFileIoFailed = -12,     // a short read or write, a failed flush, or a
                           // file whose size cannot be held in 32 bits
  kFileOutOfMemory = -14,  // no memory for the read buffer or the stream
};

class FileUtility {
 public:
  // Read mode: opens `file_name` with `mode` and reads it whole.
  FileUtility(const char* file_name, const char* mode);
  // Write mode: opens `file_name` with `mode` and writes `size` bytes of
  // `block`, which stays the caller's.
  FileUtility(const char* file_name, const void* block, unsigned int size, const char* mode);
  ~FileUtility();

  FileUtility(const FileUtility&) = delete;
  FileUtility& operator=(const FileUtility&) = delete;

  bool IsValid() const { return error_ == 0; }
  int GetError() const { return error_; }
  unsigned int GetSize() const { return size_; }
  const char* GetFileName() const { return file_name_.c_str(); }
  // Read mode: the file's bytes followed by a zero byte. Write mode: the
  // caller's block.
  const unsigned char* GetContent() const { return content_; }
  FILE* GetFileHandle() const { return stream_; }

  // The open step alone, with `mode` instead of the stored mode. A stream
  // already held is closed first.
  int Open(const char* mode);
  // The read job again (read mode only); a buffer already held is freed.
  int Read();
  // The write job again (write mode only).
  int Write();

 private:
  int OpenStep(const char* mode);
  int StartJob(bool writing);
  int ReadJob();
  int WriteJob();
  int Fail(const char* what);
  void CloseStream();

  unsigned char write_mode_;
  int error_;
  unsigned int size_;
  std::string file_name_;
  std::string open_mode_;
  FILE* stream_;
  const unsigned char* content_;
  uint64_t mapped_;  // read mode: the buffer's handle from vxpng_buffer_alloc
};

#endif  // VXPNG_FILE_UTILITY_H
