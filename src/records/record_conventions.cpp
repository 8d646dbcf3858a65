// The conventions of the record catalogue: what the toolkit assumes where
// the format states no unit or reading, each with its default, the values a
// user may set instead and why the default was chosen. The figures quoted
// are those of samples/sample.png.
#include <cstring>

#include "records/record_table.h"

namespace vxtools {
namespace {

// Fills two neighbouring members, values and value_count, from one name, so the count follows the
// list. The argument must be the array itself, since sizeof on a pointer would give a wrong count.
#define VALUES(name) name, sizeof(name) / sizeof((name)[0])

// The first entry of this list, and of each list below, repeats the default_value that
// kConventions gives for it, so a new default means moving its entry to the front as well.
const ConventionValue kLengthUnits[] = {
    {"mm", "lengths are millimetres"},
    {"cm", "lengths are centimetres"},
    {"m", "lengths are metres"},
    {"um", "lengths are micrometres"},
};

const ConventionValue kIntrinsicsUnits[] = {
    {"px", "fx fy cx cy are pixels of the camera's image, as in OpenCV's camera matrix"},
};

// In the Euler forms Rx acts first, being rightmost in the product. With rx and rz both 90
// degrees, the y axis goes to z under Rx and stays there under Rz; the opposite order would send
// it to -x.
const ConventionValue kRotations[] = {
    {"rotation_vector",
     "rx ry rz is an axis-angle (Rodrigues) vector in radians: the axis times the angle, "
     "as OpenCV's Rodrigues gives it"},
    {"euler_xyz_rad",
     "rx ry rz are angles in radians about the fixed x, then y, then z axis: "
     "R = Rz(rz) Ry(ry) Rx(rx)"},
    {"euler_xyz_deg", "as euler_xyz_rad, in degrees"},
};

// With no rotation and tx -40, the first value puts the projector at x = +40 in the IR camera's
// frame, the second at x = -40.
const ConventionValue kExtrinsicsDirections[] = {
    {"ir_to_projector",
     "R, t map a point from the IR camera's frame into the projector's: "
     "X_projector = R X_ir + t, as OpenCV's stereoCalibrate R, T"},
    {"projector_to_ir", "the reverse: X_ir = R X_projector + t"},
};

const ConventionValue kDistortionModels[] = {
    {"plumb_bob",
     "disto_model 0 is Brown-Conrady on normalized coordinates with k1 k2 t1 t2 k3 = OpenCV's "
     "k1 k2 p1 p2 k3 (ROS's plumb_bob D)"},
    {"plumb_bob_swapped", "as plumb_bob with the tangential pair reversed: t1 = p2, t2 = p1"},
};

const ConventionValue kTemperatureScales[] = {
    {"0.1 degC", "tenths of a degree Celsius: 413 is 41.3 degC"},
    {"1 degC", "whole degrees Celsius"},
    {"raw", "a sensor reading of no known scale; no Celsius value is derived"},
};

// The first two values multiply and the last divides: 1000 * 0.25 and 1000 / 4 both give 250 mm.
const ConventionValue kDepthUnits[] = {
    {"mm", "the figure is millimetres per stored step: 1000 stored at 0.25 is 250 mm"},
    {"m", "the figure is metres per stored step"},
    {"1/mm", "the figure is stored steps per millimetre: 1000 stored at 4 is 250 mm"},
};

}  // namespace

// The field tables of the record catalogue cite these names as plain strings, so a renamed setting
// has to be renamed there too. The array must also have exactly kConventionCount entries filled: a
// shortfall would compile and leave a null name, which FindConvention would hand to strcmp.
const Convention kConventions[kConventionCount] = {
    {"length_unit", "mm", VALUES(kLengthUnits),
     "The sample's baseline 40 and tx -40 are a 40 mm module baseline, its pixel_size 0.003 a "
     "3 um pixel and its ToF distance 600 the capture named wall-ref-600mm: millimetres "
     "throughout."},
    {"intrinsics_unit", "px", VALUES(kIntrinsicsUnits),
     "fx 570.25 and cx 319.75 for a 640 x 480 image are a camera matrix in pixels (a 1.71 mm "
     "lens over 3 um pixels), as OpenCV's and ROS's; the format does not say so, but no other "
     "reading fits, so this is the only value."},
    {"rotation", "rotation_vector", VALUES(kRotations),
     "The sample's 0.0012, -0.0031, 0.0004 are milliradians of a near-parallel mount, where a "
     "rotation vector and Euler angles agree to a millionth; calibration (OpenCV's "
     "stereoCalibrate, then Rodrigues) gives a rotation vector, so it is the default."},
    {"extrinsics_direction", "ir_to_projector", VALUES(kExtrinsicsDirections),
     "tx -40 with baseline 40: with OpenCV's R, T a second device 40 mm along the first's +x "
     "axis has t = (-40, 0, 0), the usual place of the projector, right of the IR camera."},
    {"distortion_model", "plumb_bob", VALUES(kDistortionModels),
     "The members k1 k2 t1 t2 k3 are the names and order ROS's CameraInfo gives the plumb_bob "
     "model, which is OpenCV's k1 k2 p1 p2 k3; the sample's tangential 3e-4 beside radial "
     "-0.04 fits it."},
    {"temperature_scale", "0.1 degC", VALUES(kTemperatureScales),
     "The sample's 413, 398, 455 and 380 as tenths are 41.3 to 45.5 degC, a working camera's "
     "temperatures; as whole degrees they would be above water's boiling point."},
    {"depth_unit", "mm", VALUES(kDepthUnits),
     "depth_uint 1.0 and depth_unit 0.25 as millimetres per step give 1 mm and 0.25 mm steps; "
     "16-bit ToF samples of 0.25 mm reach 16.4 m, a ToF range, where metres would reach 16 km."},
};

#undef VALUES

// The match is exact, case included, and `name` must not be null. The pointer returned refers to
// the constant table, so the caller never frees it.
const Convention* FindConvention(const char* name) {
  for (const Convention& c : kConventions)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

}  // namespace vxtools
