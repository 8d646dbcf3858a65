/*
 * Holds the record layouts as constant tables and looks records up in them. Each field array gives
 * places, kinds and meanings, and a second array lists the bytes no field covers; kRecords ties
 * the two to an identifier, a key and a size, and kGroups points into kRecords to set the
 * document's order. Fields, the length byte of a sized text and unread ranges together fill each
 * record exactly. That has to be kept by hand when an offset or width changes, because the
 * assertions near the end compare only record counts.
 */
#include "records/record_table.h"

#include <cstring>

#include "vxpng.h"

namespace vxtools {
namespace {

using K = FieldKind;
using R = FieldRole;

// Expands to the pointer and the element count, two neighbouring members of RecordLayout, so a
// field added to an array is counted without a further edit.
#define FIELDS(name) name, sizeof(name) / sizeof((name)[0])
#define UNREAD(name) name, sizeof(name) / sizeof((name)[0])
// C++ has no arrays of length zero, so a record whose fields cover every byte gives this pair
// instead of an array. Loops over the ranges must go by unread_count, not by the pointer.
#define NO_UNREAD nullptr, 0

// A field whose name and kind say what it is; `unit` "" for none.
constexpr FieldMeaning Stated(R role, const char* unit, const char* text) {
  // With both convention slots null, a loop over the conventions ends at once: no setting changes
  // how the value is read.
  return {role, UnitBasis::kStated, unit, {nullptr, nullptr}, text};
}

// A field whose unit or reading is the convention `convention` (and
// `also`, which governs it too).
constexpr FieldMeaning Assumed(R role, const char* unit, const char* convention, const char* text,
                               const char* also = nullptr) {
  // With `also` given, both slots are taken and no nullptr follows, so a loop over them must stop
  // after two entries as well. The unit is the one under the default setting: "rad" on a rotation
  // field no longer holds once the user sets euler_xyz_deg.
  return {role, UnitBasis::kConvention, unit, {convention, also}, text};
}

// A field passed on as stored, of no stated unit or code table.
constexpr FieldMeaning Unstated(R role, const char* text) {
  // The unit stays empty even where the text suggests one, so that code reading only `unit` does
  // not take a likely reading for a statement of the format.
  return {role, UnitBasis::kUnstated, "", {nullptr, nullptr}, text};
}

const FieldLayout kPngInfo[] = {
    {nullptr, "vxpng_magic", 0, K::kText, 5,
     Stated(R::kIdentity, "", "The container's magic text, \"VXPNG\" in an annotated file.")},
    {nullptr, "name", 6, K::kSizedText, 20,
     Stated(R::kIdentity, "", "The capture's name as its writer gave it (\"wall-ref-600mm\").")},
    {nullptr, "version", 28, K::kVersion, 4,
     Stated(R::kIdentity, "", "The version of the container's writer or format, a.b.c.d.")},
};
// Byte 5 is not listed, because it belongs to the sized text that follows it.
const ByteRange kPngInfoUnread[] = {{26, 2}};

// The text slots start 22 bytes apart, 21 for the text and one that no field covers. The step from
// dev_serial at 89 to ldmp_serial at 133 is twice that, since no field starts at 111. Only
// model_type is nested, one level down under MODEL_TYPE.
const FieldLayout kDeviceInfo[] = {
    {nullptr, "device", 1, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the depth camera module as a whole.")},
    {nullptr, "ir_model", 23, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the infrared (IR) camera.")},
    {nullptr, "ir_sensor", 45, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the IR camera's image sensor.")},
    {nullptr, "ldmp_model", 67, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the ldmp module, the laser projector of the pattern.")},
    {nullptr, "dev_serial", 89, K::kText, 21,
     Stated(R::kIdentity, "", "Serial number of the device.")},
    {nullptr, "ldmp_serial", 133, K::kText, 21,
     Stated(R::kIdentity, "", "Serial number of the ldmp (projector) module.")},
    {nullptr, "depth_engine", 155, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the depth engine that computes depth from the pattern.")},
    {"MODEL_TYPE", "model_type", 176, K::kI32, 4,
     Unstated(R::kIdentity, "A code for the kind of device; the format defines no values.")},
};
// The long range is the skipped step: 110 + 23 = 133, where ldmp_serial starts. With the seven
// texts (147 bytes) and the code (4), these 29 bytes make up the record's 180.
const ByteRange kDeviceInfoUnread[] = {{0, 1},  {22, 1},   {44, 1}, {66, 1},
                                       {88, 1}, {110, 23}, {154, 1}};

// The slots keep the 22-byte step of DEVICE_INFO but hold other members: lens is at 45, where that
// record has ir_sensor. An offset therefore cannot be carried over from one table to the other by
// name.
const FieldLayout kTofDeviceInfo[] = {
    {nullptr, "device", 1, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the time-of-flight (ToF) module.")},
    {nullptr, "ir_model", 23, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the ToF infrared camera.")},
    {nullptr, "lens", 45, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the ToF camera's lens.")},
    {nullptr, "ir_sensor", 67, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the ToF camera's image sensor.")},
    {nullptr, "vcsel", 89, K::kText, 21,
     Stated(R::kIdentity, "", "Model of the vcsel emitter that lights the scene.")},
    {nullptr, "vcsel_num", 110, K::kU8, 1, Stated(R::kProjector, "", "Number of vcsel emitters.")},
    {nullptr, "vcsel_waveLength", 112, K::kU32, 4,
     Unstated(R::kProjector,
              "Wavelength of the vcsel light; 940 reads as nanometres, a usual ToF band.")},
};
// Byte 110 is missing here because vcsel_num occupies it, right after the vcsel slot (89-109).
// Byte 111 then fills the gap before the 32-bit wavelength at 112.
const ByteRange kTofDeviceInfoUnread[] = {{0, 1}, {22, 1}, {44, 1}, {66, 1}, {88, 1}, {111, 1}};

// The two u16 sizes take bytes 0-3, and seven 4-byte fields follow without a gap up to byte 31, so
// the record has no unread bytes. rotation and mirror are signed, so a negative code stays
// negative in the document.
const FieldLayout kIrSensorInfo[] = {
    {nullptr, "width", 0, K::kU16, 2,
     Stated(R::kIntrinsics, "px", "Width of the IR camera's image, in pixels.")},
    {nullptr, "height", 2, K::kU16, 2,
     Stated(R::kIntrinsics, "px", "Height of the IR camera's image, in pixels.")},
    {nullptr, "rotation", 4, K::kI32, 4,
     Unstated(R::kIntrinsics,
              "How the sensor's image is turned; a code the format does not define (0).")},
    {nullptr, "mirror", 8, K::kI32, 4,
     Unstated(R::kIntrinsics,
              "Whether the sensor's image is mirrored; a flag the format does not define (0).")},
    {nullptr, "pixel_size", 12, K::kF32, 4,
     Assumed(R::kIntrinsics, "mm", "length_unit",
             "Edge of one sensor pixel: 0.003 is a 3 um pixel in millimetres.")},
    {nullptr, "fx", 16, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Focal length along x in pixels: K = [fx 0 cx; 0 fy cy; 0 0 1].")},
    {nullptr, "fy", 20, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit", "Focal length along y in pixels.")},
    {nullptr, "cx", 24, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Principal point x: the image column of the optical axis, in pixels.")},
    {nullptr, "cy", 28, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Principal point y: the image row of the optical axis, in pixels.")},
};

// Unlike IR_SENSOR_INFO, this record has no image size of its own; the ToF width and height are
// fields of TOF_DATA_INFO. Four floats fill its 16 bytes.
const FieldLayout kTofIrSensorInfo[] = {
    {nullptr, "fx", 0, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Focal length along x of the ToF camera, in pixels.")},
    {nullptr, "fy", 4, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Focal length along y of the ToF camera, in pixels.")},
    {nullptr, "cx", 8, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Principal point x of the ToF camera (image column), in pixels.")},
    {nullptr, "cy", 12, K::kF32, 4,
     Assumed(R::kIntrinsics, "px", "intrinsics_unit",
             "Principal point y of the ToF camera (image row), in pixels.")},
};

// The text slot ends at byte 21, so the three u16 fields follow it directly at 22, 24 and 26 and
// end the record at 28 bytes.
const FieldLayout kProjectorInfo[] = {
    {nullptr, "doe_model", 1, K::kText, 21,
     Stated(R::kProjector, "",
            "Model of the diffractive optical element that shapes the laser into the pattern.")},
    {nullptr, "lp_per_block", 22, K::kU16, 2,
     Stated(R::kProjector, "", "Laser points (dots) per block of the projected pattern.")},
    {nullptr, "num_block", 24, K::kU16, 2,
     Stated(R::kProjector, "", "Number of blocks in the projected pattern.")},
    {nullptr, "wave_length", 26, K::kU16, 2,
     Unstated(R::kProjector,
              "Wavelength of the projector's laser; 850 reads as nanometres (near infrared).")},
};
const ByteRange kProjectorInfoUnread[] = {{0, 1}};

// The rotation and translation fields name extrinsics_direction second, since reversing the
// mapping changes what they mean but not their unit. The first convention must stay the one that
// sets the unit. baseline leaves the direction out, because a distance is the same both ways.
const FieldLayout kExternalInfo[] = {
    {nullptr, "baseline", 0, K::kF32, 4,
     Assumed(R::kExtrinsics, "mm", "length_unit",
             "Distance between the IR camera's and the projector's optical centres.")},
    {nullptr, "rx", 4, K::kF32, 4,
     Assumed(R::kExtrinsics, "rad", "rotation",
             "x component of the rotation R from the IR camera to the projector.",
             "extrinsics_direction")},
    {nullptr, "ry", 8, K::kF32, 4,
     Assumed(R::kExtrinsics, "rad", "rotation", "y component of the rotation R.",
             "extrinsics_direction")},
    {nullptr, "rz", 12, K::kF32, 4,
     Assumed(R::kExtrinsics, "rad", "rotation", "z component of the rotation R.",
             "extrinsics_direction")},
    {nullptr, "tx", 16, K::kF32, 4,
     Assumed(R::kExtrinsics, "mm", "length_unit",
             "x of the translation t in X_projector = R X_ir + t (-40: projector 40 mm to +x).",
             "extrinsics_direction")},
    {nullptr, "ty", 20, K::kF32, 4,
     Assumed(R::kExtrinsics, "mm", "length_unit", "y of the translation t.",
             "extrinsics_direction")},
    {nullptr, "tz", 24, K::kF32, 4,
     Assumed(R::kExtrinsics, "mm", "length_unit", "z of the translation t.",
             "extrinsics_direction")},
};

// ir_gain starts at 22, directly after the text slot (1-21), which leaves the 32-bit fields from
// 24 on at multiples of four with no unread bytes between them.
const FieldLayout kDriverInfo[] = {
    {nullptr, "firmware_ver", 1, K::kText, 21,
     Stated(R::kDriver, "", "Version of the device's firmware.")},
    {nullptr, "ir_gain", 22, K::kU16, 2,
     Unstated(R::kDriver, "Gain of the IR sensor at capture, in the sensor's own steps.")},
    {nullptr, "ir_exposure", 24, K::kU32, 4,
     Unstated(R::kDriver, "Exposure time of the IR sensor; 3000 reads as microseconds.")},
    {nullptr, "laser_curr", 28, K::kU32, 4,
     Unstated(R::kDriver, "Drive current of the projector's laser; its unit is not stated.")},
    {nullptr, "laser_time", 32, K::kU32, 4,
     Unstated(R::kDriver,
              "On-time of the projector's laser per frame; 400 reads as microseconds.")},
};
const ByteRange kDriverInfoUnread[] = {{0, 1}};

// Fields of one, two and four bytes alternate here, so an offset cannot be worked out from the
// field's position in the list. For example, output_mode, vcsel_count and vcsel_driver_ic share
// the four bytes 44-47, while duty_cycle has 32-35 to itself and uses only the first.
const FieldLayout kTofDriverInfo[] = {
    {nullptr, "driver_version", 1, K::kText, 21,
     Stated(R::kDriver, "", "Version of the ToF driver.")},
    {nullptr, "frequency", 24, K::kU32, 4,
     Unstated(R::kDriver, "Modulation frequency of the emitter; 100000000 reads as hertz.")},
    {nullptr, "phase", 28, K::kU32, 4,
     Unstated(R::kDriver, "Phase steps per depth frame (4: the usual four-phase measurement).")},
    {nullptr, "duty_cycle", 32, K::kU8, 1,
     Unstated(R::kDriver, "Duty cycle of the emitter's modulation; 50 reads as per cent.")},
    {nullptr, "integration_time", 36, K::kU32, 4,
     Unstated(R::kDriver, "Integration time of the ToF sensor; 1000 reads as microseconds.")},
    {nullptr, "vcsel_Pmax", 40, K::kF32, 4,
     Unstated(R::kDriver, "Peak optical power of the vcsel emitter; 2.5 reads as watts.")},
    {nullptr, "output_mode", 44, K::kU8, 1,
     Unstated(R::kDriver, "A code for the ToF output mode; the format defines no values.")},
    {nullptr, "vcsel_count", 45, K::kU8, 1,
     Stated(R::kDriver, "", "Number of vcsel emitters driven.")},
    {nullptr, "vcsel_driver_ic", 46, K::kU16, 2,
     Unstated(R::kDriver, "A code for the vcsel driver chip (3311 in the sample).")},
    {nullptr, "tx_a_b_power", 48, K::kU8, 1,
     Unstated(R::kDriver, "Power level of emitter channels A and B, in the driver's steps.")},
    {nullptr, "illum_power", 50, K::kU16, 2,
     Unstated(R::kDriver, "Illumination power setting; its unit is not stated.")},
};
// These 7 bytes and the 45 that the fields cover make up the record's 52.
const ByteRange kTofDriverInfoUnread[] = {{0, 1}, {22, 2}, {33, 3}, {49, 1}};

// Temperatures are unsigned, so a reading below zero cannot be expressed. The sample's 413 is
// stored as the bytes 9D 01 (157 + 256) and means 41.3 degC under the default scale.
const FieldLayout kEnvInfo[] = {
    {nullptr, "ir_temp", 0, K::kU16, 2,
     Assumed(R::kTemperature, "0.1 degC", "temperature_scale",
             "Temperature of the IR camera at capture (413: 41.3 degC).")},
    {nullptr, "ldmp_temp", 2, K::kU16, 2,
     Assumed(R::kTemperature, "0.1 degC", "temperature_scale",
             "Temperature of the ldmp (projector) module at capture.")},
    {nullptr, "illuminance", 4, K::kU32, 4,
     Unstated(R::kEnvironment, "Ambient light at capture; 120 reads as lux.")},
};

// Three u16 temperatures end at byte 5, where ENV_INFO has two, so two unread bytes come before
// illuminance at 8. baseline appears in EXTERNAL_INFO too; the two are separate values, and
// nothing in these tables makes them agree.
const FieldLayout kTofEnvInfo[] = {
    {nullptr, "ir_temp", 0, K::kU16, 2,
     Assumed(R::kTemperature, "0.1 degC", "temperature_scale",
             "Temperature of the ToF camera at capture.")},
    {nullptr, "vcsel_temp", 2, K::kU16, 2,
     Assumed(R::kTemperature, "0.1 degC", "temperature_scale",
             "Temperature of the vcsel emitter at capture.")},
    {nullptr, "dll_temp", 4, K::kU16, 2,
     Assumed(R::kTemperature, "0.1 degC", "temperature_scale",
             "Temperature the ToF sensor reports as dll (its delay-locked loop).")},
    {nullptr, "illuminance", 8, K::kU32, 4,
     Unstated(R::kEnvironment, "Ambient light at capture, seen by the ToF camera.")},
    {nullptr, "baseline", 12, K::kF32, 4,
     Assumed(R::kExtrinsics, "mm", "length_unit",
             "Baseline reported with the ToF readings (40, as EXTERNAL_INFO's).")},
    {nullptr, "distance", 16, K::kF32, 4,
     Assumed(R::kEnvironment, "mm", "length_unit",
             "Distance to the scene at capture (600 in the capture wall-ref-600mm).")},
};
const ByteRange kTofEnvInfoUnread[] = {{6, 2}};

// data_type and pack_fmt each sit alone in a sub-object of their own, DATA_TYPE and DATA_PACK_FMT,
// while the other members lie directly in the record node. The key depth_uint is part of the
// document's form and differs from the depth_unit of TOF_DATA_INFO, so neither can stand in for
// the other.
const FieldLayout kDataInfo[] = {
    {"DATA_TYPE", "data_type", 0, K::kI32, 4,
     Unstated(R::kDataFormat, "A code for the kind of data in the picture; no values defined.")},
    {nullptr, "depth_uint", 4, K::kF32, 4,
     Assumed(R::kDataFormat, "mm", "depth_unit",
             "Depth of one step of a stored depth value (1.0: 1 mm steps).")},
    {nullptr, "disp_bits", 8, K::kU8, 1,
     Stated(R::kDataFormat, "bit", "Bits of a stored disparity value.")},
    {nullptr, "disp_sub_bits", 9, K::kU8, 1,
     Stated(R::kDataFormat, "bit", "Fraction bits of a stored disparity (3: steps of 1/8 pixel).")},
    {"DATA_PACK_FMT", "pack_fmt", 12, K::kI32, 4,
     Unstated(R::kDataFormat, "A code for how samples are packed; no values defined.")},
};
// The two one-byte fields end at byte 9, and this range reaches to pack_fmt at 12.
const ByteRange kDataInfoUnread[] = {{10, 2}};

// data_type is a single byte directly in the node here, not the nested 32-bit code of DATA_INFO,
// so the two records need different JSON. Under the default convention a stored sample of 1000
// with depth_unit 0.25 is 250 mm deep.
const FieldLayout kTofDataInfo[] = {
    {nullptr, "data_type", 0, K::kU8, 1,
     Unstated(R::kDataFormat, "A code for the kind of ToF data; no values defined.")},
    {nullptr, "width", 2, K::kU16, 2,
     Stated(R::kDataFormat, "px", "Width of the ToF data image, in pixels.")},
    {nullptr, "height", 4, K::kU16, 2,
     Stated(R::kDataFormat, "px", "Height of the ToF data image, in pixels.")},
    {nullptr, "data_bits", 6, K::kU8, 1,
     Stated(R::kDataFormat, "bit", "Bits of a stored ToF sample.")},
    {nullptr, "depth_version", 8, K::kText, 21,
     Stated(R::kDataFormat, "", "Version of the ToF depth computation.")},
    {nullptr, "depth_unit", 32, K::kF32, 4,
     Assumed(R::kDataFormat, "mm", "depth_unit",
             "Depth of one step of a stored ToF depth (0.25: quarter-millimetre steps).")},
};
// The last range follows the text slot (8-28) and reaches to the float at 32; the other two are
// single bytes after one-byte fields.
const ByteRange kTofDataInfoUnread[] = {{1, 1}, {7, 1}, {29, 3}};

// The five coefficients name the same sub-object, so the reader creates disto_data at k1 and adds
// the others to it. k3 comes last, after the tangential pair, and a caller that passes the five on
// as a vector has to keep that order.
const FieldLayout kDistortionInfo[] = {
    {"DISTO_MODEL_TYPE", "disto_model", 0, K::kI32, 4,
     Assumed(R::kDistortion, "", "distortion_model",
             "The IR lens's distortion model: 0 is Brown-Conrady (plumb_bob); others undefined.")},
    {"disto_data", "k1", 4, K::kF32, 4,
     Assumed(R::kDistortion, "", "distortion_model", "First radial coefficient, OpenCV's k1.")},
    {"disto_data", "k2", 8, K::kF32, 4,
     Assumed(R::kDistortion, "", "distortion_model", "Second radial coefficient, OpenCV's k2.")},
    {"disto_data", "t1", 12, K::kF32, 4,
     Assumed(R::kDistortion, "", "distortion_model", "First tangential coefficient, OpenCV's p1.")},
    {"disto_data", "t2", 16, K::kF32, 4,
     Assumed(R::kDistortion, "", "distortion_model",
             "Second tangential coefficient, OpenCV's p2.")},
    {"disto_data", "k3", 20, K::kF32, 4,
     Assumed(R::kDistortion, "", "distortion_model", "Third radial coefficient, OpenCV's k3.")},
};

// Indexed by chunk identifier.
const RecordLayout kRecords[] = {
    {0, "DEVICE_INFO", 180, "Device info node not found..., ret ", FIELDS(kDeviceInfo),
     UNREAD(kDeviceInfoUnread)},
    {1, "IR_SENSOR_INFO", 32, "IR sensor info node not found..., ret ", FIELDS(kIrSensorInfo),
     NO_UNREAD},
    {2, "PROJECTOR_INFO", 28, "Projector info node not found..., ret ", FIELDS(kProjectorInfo),
     UNREAD(kProjectorInfoUnread)},
    {3, "EXTERNAL_INFO", 28, "Extrinsic info node not found..., ret ", FIELDS(kExternalInfo),
     NO_UNREAD},
    {4, "DRIVER_INFO", 36, "Driver info node not found..., ret ", FIELDS(kDriverInfo),
     UNREAD(kDriverInfoUnread)},
    {5, "ENV_INFO", 8, "ENV info node not found..., ret ", FIELDS(kEnvInfo), NO_UNREAD},
    {6, "DATA_INFO", 16, "Data info node not found..., ret ", FIELDS(kDataInfo),
     UNREAD(kDataInfoUnread)},
    {7, "DISTORTION_INFO", 24, "Distortion info node not found..., ret ", FIELDS(kDistortionInfo),
     NO_UNREAD},
    {8, "VX_PNG_INFO", 32, "Png info node not found..., ret ", FIELDS(kPngInfo),
     UNREAD(kPngInfoUnread)},
    {9, "TOF_DEVICE_INFO", 116, "TOF device info node not found..., ret ", FIELDS(kTofDeviceInfo),
     UNREAD(kTofDeviceInfoUnread)},
    {10, "TOF_DRIVER_INFO", 52, "TOF driver info node not found..., ret ", FIELDS(kTofDriverInfo),
     UNREAD(kTofDriverInfoUnread)},
    {11, "TOF_ENV_INFO", 20, "TOF ENV info node not found..., ret ", FIELDS(kTofEnvInfo),
     UNREAD(kTofEnvInfoUnread)},
    {12, "TOF_DATA_INFO", 36, "TOF data info node not found..., ret ", FIELDS(kTofDataInfo),
     UNREAD(kTofDataInfoUnread)},
    {13, "TOF_IR_SENSOR_INFO", 16, "TOF IR sensor info node not found..., ret ",
     FIELDS(kTofIrSensorInfo), NO_UNREAD},
};

#undef FIELDS
#undef UNREAD
#undef NO_UNREAD

// The count in the header is written out as a number, so a record added to the library alone stops
// the build here.
static_assert(kRecordCount == VXPNG_RECORD_COUNT, "the catalogue has the library's record count");
// This compares the number of entries, not their order: two swapped rows would compile, and
// FindRecord would then return the wrong layout for both identifiers.
static_assert(sizeof kRecords / sizeof kRecords[0] == kRecordCount, "one table entry per record");

}  // namespace

// A position in this array is the index in the document's root array: DEVICE_INFO is in the second
// row, hence the path VXPNG[1].DEVICE_INFO. Reordering rows would change such paths and the form
// of documents already written. Rows with one record hold nullptr in the second slot, so loops
// must stop at record_count. The subscripts are chunk identifiers, and the 14 records appear once
// each.
const GroupLayout kGroups[kGroupCount] = {
    {{&kRecords[8], nullptr}, 1},        // VX_PNG_INFO
    {{&kRecords[0], &kRecords[9]}, 2},   // DEVICE_INFO, TOF_DEVICE_INFO
    {{&kRecords[1], &kRecords[13]}, 2},  // IR_SENSOR_INFO, TOF_IR_SENSOR_INFO
    {{&kRecords[2], nullptr}, 1},        // PROJECTOR_INFO
    {{&kRecords[3], nullptr}, 1},        // EXTERNAL_INFO
    {{&kRecords[4], &kRecords[10]}, 2},  // DRIVER_INFO, TOF_DRIVER_INFO
    {{&kRecords[5], &kRecords[11]}, 2},  // ENV_INFO, TOF_ENV_INFO
    {{&kRecords[6], &kRecords[12]}, 2},  // DATA_INFO, TOF_DATA_INFO
    {{&kRecords[7], nullptr}, 1},        // DISTORTION_INFO
};

// The identifier is used directly as the index, which is why kRecords has to stay in identifier
// order.
const RecordLayout* FindRecord(int chunk_id) {
  // The signed test comes first, so -1 is refused and not turned into a huge index; 13 is the last
  // identifier accepted.
  if (chunk_id < 0 || chunk_id >= static_cast<int>(kRecordCount)) return nullptr;
  return &kRecords[chunk_id];
}

// Compares whole keys with case, so "TOF_ENV_INFO" is not found by "ENV_INFO". `key` must not be
// null, since strcmp reads it.
const RecordLayout* FindRecord(const char* key) {
  for (const RecordLayout& r : kRecords)
    if (std::strcmp(r.key, key) == 0) return &r;
  return nullptr;
}

// The switch has no default case, so a compiler that warns about unhandled enumerators can point
// here when a kind is added.
const char* FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::kText:
      return "text";
    case FieldKind::kU8:
      return "u8";
    case FieldKind::kU16:
      return "u16";
    case FieldKind::kI32:
      return "i32";
    case FieldKind::kU32:
      return "u32";
    case FieldKind::kF32:
      return "f32";
    case FieldKind::kSizedText:
      return "sized_text";
    case FieldKind::kVersion:
      return "version";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer;
  // callers still get a printable string, not null.
  return "?";
}

// kNone gives an empty name, which keeps a field without a role distinct from an invalid value,
// shown as "?".
const char* FieldRoleName(FieldRole role) {
  switch (role) {
    case FieldRole::kNone:
      return "";
    case FieldRole::kIdentity:
      return "identity";
    case FieldRole::kIntrinsics:
      return "intrinsics";
    case FieldRole::kExtrinsics:
      return "extrinsics";
    case FieldRole::kDistortion:
      return "distortion";
    case FieldRole::kProjector:
      return "projector";
    case FieldRole::kDriver:
      return "driver";
    case FieldRole::kTemperature:
      return "temperature";
    case FieldRole::kEnvironment:
      return "environment";
    case FieldRole::kDataFormat:
      return "data_format";
  }
  return "?";
}

// The strings are constants that live as long as the program, so callers may keep the pointers.
const char* UnitBasisName(UnitBasis basis) {
  switch (basis) {
    case UnitBasis::kStated:
      return "stated";
    case UnitBasis::kConvention:
      return "convention";
    case UnitBasis::kUnstated:
      return "unstated";
  }
  return "?";
}

}  // namespace vxtools
