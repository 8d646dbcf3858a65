// Two files compared: their records, and their pictures when asked.
#ifndef VXPNG_DIFF_FILE_DIFF_H
#define VXPNG_DIFF_FILE_DIFF_H

#include <json/value.h>

#include <string>
#include <vector>

#include "diff/record_diff.h"
#include "vxpng.h"

namespace vxtools {

// A file loaded for comparing: any PNG (one without vxHD holds no
// records), records only unless its picture is to be compared.
class DiffImage {
 public:
  DiffImage() = default;
  ~DiffImage() { free_png_file(&png_); }
  DiffImage(const DiffImage&) = delete;
  DiffImage& operator=(const DiffImage&) = delete;

  // False with *error naming the file and the cause.
  bool Load(const std::string& path, bool picture, std::string* error);
  const png_file& png() const { return png_; }
  const RecordSet& records() const { return records_; }

 private:
  png_file png_{};
  RecordSet records_;
};

struct FileDiff {
  std::vector<Difference> records;
  bool pictures_compared = false;
  PictureDiff picture;

  bool equal() const { return records.empty() && (!pictures_compared || picture.same()); }
};

FileDiff DiffImages(const DiffImage& a, const DiffImage& b, double tolerance, bool pictures);

// The comparison as vxpng-diff prints it: one line per difference, then
// the picture's line when pictures were compared and differ; nothing for
// equal files.
std::string FileDiffText(const FileDiff& diff);

// {"a", "b", "equal", "differences": [...], "picture": {...} or null}.
Json::Value FileDiffJson(const FileDiff& diff, const std::string& a, const std::string& b);

}  // namespace vxtools

#endif  // VXPNG_DIFF_FILE_DIFF_H
