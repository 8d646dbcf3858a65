/*
 * Loads PNGs through the library and builds the comparison of two of them from the record and
 * picture comparers, then renders it as text lines or as one JSON object. Both images must have
 * loaded successfully, and with their pictures if those are to be compared, before DiffImages
 * reads them.
 */
#include "diff/file_diff.h"

#include <cstring>

namespace vxtools {

bool DiffImage::Load(const std::string& path, bool picture, std::string* error) {
  // Load may be called again on the same object, so the earlier image is released before png_ is
  // filled anew.
  free_png_file(&png_);
  const vxpng_load_options options{VXPNG_LOAD_ANY_PNG | (picture ? 0u : VXPNG_LOAD_RECORDS_ONLY), 0,
                                   nullptr, 0, 0};
  vxpng_outcome outcome;
  vxpng_load_path(path.c_str(), &options, &png_, &outcome);
  switch (outcome.status) {
    case VXPNG_STATUS_LOADED:
      records_ = RecordsOf(&png_);
      return true;
    case VXPNG_STATUS_UNREADABLE:
      *error = "cannot read " + path + ": " + std::strerror(outcome.errnum);
      return false;
    case VXPNG_STATUS_NOT_ANNOTATED:
      *error = path + ": not a PNG";
      return false;
    default:
      *error = path + ": " + vxpng_strerror(outcome.code);
      return false;
  }
}

FileDiff DiffImages(const DiffImage& a, const DiffImage& b, double tolerance, bool pictures) {
  FileDiff diff;
  diff.records = DiffRecords(a.records(), b.records(), tolerance);
  if (pictures) {
    diff.pictures_compared = true;
    diff.picture = DiffPictures(a.png(), b.png());
  }
  return diff;
}

std::string FileDiffText(const FileDiff& diff) {
  std::string text;
  for (const Difference& d : diff.records) text += DifferenceLine(d) + "\n";
  if (diff.pictures_compared && !diff.picture.same()) text += PictureLine(diff.picture) + "\n";
  return text;
}

Json::Value FileDiffJson(const FileDiff& diff, const std::string& a, const std::string& b) {
  Json::Value out(Json::objectValue);
  out["a"] = a;
  out["b"] = b;
  out["equal"] = diff.equal();
  out["differences"] = DifferencesJson(diff.records);
  // Null means the pictures were not compared, which a reader must not take for pictures that are
  // the same.
  out["picture"] = diff.pictures_compared ? PictureJson(diff.picture) : Json::Value();
  return out;
}

}  // namespace vxtools
