#include "scan/scan_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/files.h"
#include "vxpng.h"

namespace vxtools {

const char* StatusName(ScanStatus status) {
  switch (status) {
    case ScanStatus::kOk:
      return "ok";
    case ScanStatus::kNotAnnotated:
      return "not-annotated";
    case ScanStatus::kEmpty:
      return "empty";
    case ScanStatus::kNotPng:
      return "not-png";
    case ScanStatus::kError:
      break;
  }
  return "error";
}

// The picture flag and the records keep their defaults, so the columns for them come out missing.
ScanEntry FailedEntry(const std::string& path, const std::string& message) {
  ScanEntry entry;
  entry.path = path;
  entry.status = ScanStatus::kError;
  entry.has_code = true;
  entry.code = kScanOpenFailed;
  entry.error = message;
  return entry;
}

namespace {

// Releases the record on every path.
struct LoadedFile {
  // Zeroed at the start, because the destructor runs even when the load fails.
  png_file png{};
  ~LoadedFile() { free_png_file(&png); }
};

void TakeHeader(const png_file& png, ScanEntry* entry) {
  entry->has_picture = true;
  entry->width = png.width;
  entry->height = png.height;
  entry->bit_depth = png.bit_depth;
  entry->color_type = png.color_type;
}

void TakeRecords(png_file* png, ScanEntry* entry) {
  entry->records_read = true;
  for (size_t id = 0; id < kRecordCount; ++id) {
    const RecordLayout* layout = FindRecord(static_cast<int>(id));
    std::vector<unsigned char>& bytes = entry->records[id];
    bytes.assign(layout->size, 0);
    if (get_chunk_info(png, static_cast<int>(id), bytes.data(), layout->size) != VXPNG_OK)
      bytes.clear();
  }
}

// Records only, `flags` added; true when the load succeeded.
bool LoadRecordsOnly(const std::string& path, uint32_t flags, LoadedFile* file) {
  const vxpng_load_options options{VXPNG_LOAD_RECORDS_ONLY | flags, 0, nullptr, 0, 0};
  vxpng_outcome outcome;
  vxpng_load_path(path.c_str(), &options, &file->png, &outcome);
  return outcome.status == VXPNG_STATUS_LOADED;
}

// A file that holds no PNG: empty when it is a regular file of no bytes.
ScanStatus NoPngStatus(const std::string& path) {
  if (KindOf(path, true) != PathKind::kRegular) return ScanStatus::kNotPng;
  FILE* f = OpenFile(path, "rb");
  if (!f) return ScanStatus::kNotPng;
  const bool empty = std::getc(f) == EOF && !std::ferror(f);
  std::fclose(f);
  return empty ? ScanStatus::kEmpty : ScanStatus::kNotPng;
}

// Where this thread's load just found the file damaged, if it could say.
void NoteDamage(ScanEntry* entry) {
  vxpng_damage damage;
  if (vxpng_outcome_detail(&damage) != VXPNG_OK) return;
  entry->has_damage = true;
  entry->damage = vxpng_damage_text(damage.kind);
  entry->damage_chunk = damage.chunk_type;
  entry->damage_chunk_index = damage.chunk_index;
  if (damage.record_id >= 0) {
    if (const RecordLayout* layout = FindRecord(damage.record_id))
      entry->damage_record = layout->key;
  }
  entry->damage_offset = damage.offset;
  entry->damage_row = damage.row;
}

}  // namespace

ScanEntry ScanFile(const std::string& path, bool verify) {
  ScanEntry entry;
  entry.path = path;
  // Taken before the read, so that a change made during it shows too.
  FileStamp stamp;
  const bool has_stamp = StampOf(path, &stamp);
  LoadedFile file;
  const vxpng_load_options options{verify ? 0u : VXPNG_LOAD_RECORDS_ONLY, 0, nullptr, 0, 0};
  vxpng_outcome outcome;
  vxpng_load_path(path.c_str(), &options, &file.png, &outcome);
  entry.has_stamp = has_stamp;
  entry.file_size = stamp.size;
  entry.mtime_ns = stamp.mtime_ns;
  switch (outcome.status) {
    case VXPNG_STATUS_LOADED:
      break;
    case VXPNG_STATUS_UNREADABLE:
      // A path that cannot be opened or read is an error, as in vxpng.
      return FailedEntry(path, std::strerror(outcome.errnum));
    case VXPNG_STATUS_NOT_ANNOTATED:
      if (outcome.code != VXPNG_EHEADER) {
        entry.status = NoPngStatus(path);
        entry.error = entry.status == ScanStatus::kEmpty ? "empty file" : "not a PNG";
        return entry;
      }
      // A PNG without records: its picture header, read as any PNG.
      entry.status = ScanStatus::kNotAnnotated;
      entry.error = "not an annotated PNG";
      {
        LoadedFile plain;
        if (LoadRecordsOnly(path, VXPNG_LOAD_ANY_PNG, &plain)) TakeHeader(plain.png, &entry);
      }
      return entry;
    default: {
      // A read that failed during the load is a file that cannot be read
      // (-11); every other code is the library's.
      if (outcome.code == VXPNG_EREAD) return FailedEntry(path, vxpng_strerror(outcome.code));
      entry.status = ScanStatus::kError;
      entry.has_code = true;
      entry.code = outcome.code;
      entry.error = vxpng_strerror(outcome.code);
      NoteDamage(&entry);
      if (!verify || outcome.status != VXPNG_STATUS_FAILED) return entry;
      // The full decode failed: when the records load alone, the damage is
      // in the picture, and the records still tell which device it is.
      LoadedFile records;
      if (!LoadRecordsOnly(path, 0, &records)) return entry;
      TakeHeader(records.png, &entry);
      TakeRecords(&records.png, &entry);
      entry.picture_checked = true;
      entry.picture_code = outcome.code;
      entry.picture_error = entry.error;
      return entry;
    }
  }

  entry.status = ScanStatus::kOk;
  entry.has_code = true;
  entry.code = 0;
  TakeHeader(file.png, &entry);
  TakeRecords(&file.png, &entry);
  entry.picture_checked = verify;
  return entry;
}

}  // namespace vxtools
