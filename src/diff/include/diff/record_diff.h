// What differs between two files' records, member by member, and between
// their pictures, sample by sample. One implementation for vxpng-diff, for
// vxpng-edit's account of what it changed and for Python's vxpng.diff.
#ifndef VXPNG_DIFF_RECORD_DIFF_H
#define VXPNG_DIFF_RECORD_DIFF_H

#include <json/value.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "records/record_table.h"
#include "vxpng.h"

namespace vxtools {

// A file's catalogue records: bytes[id] holds the record at its catalogue
// length, or is empty (absent). odd_length[id] marks a record stored with
// another length, which no member of the catalogue can be read from.
struct RecordSet {
  std::array<std::vector<unsigned char>, kRecordCount> bytes;
  std::array<bool, kRecordCount> odd_length{};

  bool has(size_t id) const { return !bytes[id].empty(); }
};

// The records a loaded image holds.
RecordSet RecordsOf(png_file* png);

enum class Change { kAdded, kRemoved, kChanged };

// "added", "removed", "changed".
const char* ChangeName(Change change);

struct Difference {
  const RecordLayout* record;
  const FieldLayout* field;  // null: the record as a whole
  Change change;
  Json::Value a;     // the value in A (a record node for a removed record)
  Json::Value b;     // the value in B (a record node for an added record)
  std::string note;  // for a record as a whole that is changed: why
};

// The member's name as vxpng-edit takes it: "DEVICE_INFO.dev_serial",
// "DEVICE_INFO.MODEL_TYPE/model_type".
std::string MemberName(const RecordLayout& record, const FieldLayout& field);

// The differences from A to B in document order: a record only one holds
// (added, removed), then each member whose values differ. Reals within
// `tolerance` of each other are equal, and so are two NaNs. Bytes no
// member covers that differ are one change of the record as a whole.
std::vector<Difference> DiffRecords(const RecordSet& a, const RecordSet& b, double tolerance);

// How two pictures differ.
struct PictureDiff {
  bool same_shape = true;        // width, height, bit depth and colour type
  std::string shape_a, shape_b;  // "640x480, 16-bit, colour type 0"
  uint64_t samples = 0;          // samples compared
  uint64_t differing = 0;        // samples that differ
  int64_t min_delta = 0;         // least and greatest B - A among them
  int64_t max_delta = 0;
  uint32_t first_x = 0, first_y = 0;  // the first differing pixel
  bool same() const { return same_shape && differing == 0; }
};

// Compares two fully loaded pictures (maps present).
PictureDiff DiffPictures(const png_file& a, const png_file& b);

// A value as the document prints it on one line: "\"A123\"", "40.0", "3".
std::string ValueText(const Json::Value& value);

// One line per difference: "changed DEVICE_INFO.dev_serial: \"A\" -> \"B\"",
// "added TOF_DEVICE_INFO", "removed DRIVER_INFO".
std::string DifferenceLine(const Difference& difference);

// "12 of 307200 samples differ, by -3 to 7, first at x 5, y 0", or
// "sizes differ: ... vs ...".
std::string PictureLine(const PictureDiff& picture);

// The differences as JSON: [{"member", "change", "a", "b"}...].
Json::Value DifferencesJson(const std::vector<Difference>& differences);
Json::Value PictureJson(const PictureDiff& picture);

}  // namespace vxtools

#endif  // VXPNG_DIFF_RECORD_DIFF_H
