#include "records/record_table.h"

#include <cstring>

#include "vxpng.h"

namespace vxtools {
namespace {

using K = FieldKind;

#define FIELDS(name) name, sizeof(name) / sizeof((name)[0])

const FieldLayout kPngInfo[] = {
    {nullptr, "vxpng_magic", 0, K::kText, 5},
    {nullptr, "name", 6, K::kSizedText, 20},
    {nullptr, "version", 28, K::kVersion, 4},
};

const FieldLayout kDeviceInfo[] = {
    {nullptr, "device", 1, K::kText, 21},         {nullptr, "ir_model", 23, K::kText, 21},
    {nullptr, "ir_sensor", 45, K::kText, 21},     {nullptr, "ldmp_model", 67, K::kText, 21},
    {nullptr, "dev_serial", 89, K::kText, 21},    {nullptr, "ldmp_serial", 133, K::kText, 21},
    {nullptr, "depth_engine", 155, K::kText, 21}, {"MODEL_TYPE", "model_type", 176, K::kI32, 4},
};

const FieldLayout kTofDeviceInfo[] = {
    {nullptr, "device", 1, K::kText, 21},
    {nullptr, "ir_model", 23, K::kText, 21},
    {nullptr, "lens", 45, K::kText, 21},
    {nullptr, "ir_sensor", 67, K::kText, 21},
    {nullptr, "vcsel", 89, K::kText, 21},
    {nullptr, "vcsel_num", 110, K::kU8, 1},
    {nullptr, "vcsel_waveLength", 112, K::kU32, 4},
};

const FieldLayout kIrSensorInfo[] = {
    {nullptr, "width", 0, K::kU16, 2},       {nullptr, "height", 2, K::kU16, 2},
    {nullptr, "rotation", 4, K::kI32, 4},    {nullptr, "mirror", 8, K::kI32, 4},
    {nullptr, "pixel_size", 12, K::kF32, 4}, {nullptr, "fx", 16, K::kF32, 4},
    {nullptr, "fy", 20, K::kF32, 4},         {nullptr, "cx", 24, K::kF32, 4},
    {nullptr, "cy", 28, K::kF32, 4},
};

const FieldLayout kTofIrSensorInfo[] = {
    {nullptr, "fx", 0, K::kF32, 4},
    {nullptr, "fy", 4, K::kF32, 4},
    {nullptr, "cx", 8, K::kF32, 4},
    {nullptr, "cy", 12, K::kF32, 4},
};

const FieldLayout kProjectorInfo[] = {
    {nullptr, "doe_model", 1, K::kText, 21},
    {nullptr, "lp_per_block", 22, K::kU16, 2},
    {nullptr, "num_block", 24, K::kU16, 2},
    {nullptr, "wave_length", 26, K::kU16, 2},
};

const FieldLayout kExternalInfo[] = {
    {nullptr, "baseline", 0, K::kF32, 4}, {nullptr, "rx", 4, K::kF32, 4},
    {nullptr, "ry", 8, K::kF32, 4},       {nullptr, "rz", 12, K::kF32, 4},
    {nullptr, "tx", 16, K::kF32, 4},      {nullptr, "ty", 20, K::kF32, 4},
    {nullptr, "tz", 24, K::kF32, 4},
};

const FieldLayout kDriverInfo[] = {
    {nullptr, "firmware_ver", 1, K::kText, 21}, {nullptr, "ir_gain", 22, K::kU16, 2},
    {nullptr, "ir_exposure", 24, K::kU32, 4},   {nullptr, "laser_curr", 28, K::kU32, 4},
    {nullptr, "laser_time", 32, K::kU32, 4},
};

const FieldLayout kTofDriverInfo[] = {
    {nullptr, "driver_version", 1, K::kText, 21},
    {nullptr, "frequency", 24, K::kU32, 4},
    {nullptr, "phase", 28, K::kU32, 4},
    {nullptr, "duty_cycle", 32, K::kU8, 1},
    {nullptr, "integration_time", 36, K::kU32, 4},
    {nullptr, "vcsel_Pmax", 40, K::kF32, 4},
    {nullptr, "output_mode", 44, K::kU8, 1},
    {nullptr, "vcsel_count", 45, K::kU8, 1},
    {nullptr, "vcsel_driver_ic", 46, K::kU16, 2},
    {nullptr, "tx_a_b_power", 48, K::kU8, 1},
    {nullptr, "illum_power", 50, K::kU16, 2},
};

const FieldLayout kEnvInfo[] = {
    {nullptr, "ir_temp", 0, K::kU16, 2},
    {nullptr, "ldmp_temp", 2, K::kU16, 2},
    {nullptr, "illuminance", 4, K::kU32, 4},
};

const FieldLayout kTofEnvInfo[] = {
    {nullptr, "ir_temp", 0, K::kU16, 2},   {nullptr, "vcsel_temp", 2, K::kU16, 2},
    {nullptr, "dll_temp", 4, K::kU16, 2},  {nullptr, "illuminance", 8, K::kU32, 4},
    {nullptr, "baseline", 12, K::kF32, 4}, {nullptr, "distance", 16, K::kF32, 4},
};

const FieldLayout kDataInfo[] = {
    {"DATA_TYPE", "data_type", 0, K::kI32, 4},     {nullptr, "depth_uint", 4, K::kF32, 4},
    {nullptr, "disp_bits", 8, K::kU8, 1},          {nullptr, "disp_sub_bits", 9, K::kU8, 1},
    {"DATA_PACK_FMT", "pack_fmt", 12, K::kI32, 4},
};

const FieldLayout kTofDataInfo[] = {
    {nullptr, "data_type", 0, K::kU8, 1},        {nullptr, "width", 2, K::kU16, 2},
    {nullptr, "height", 4, K::kU16, 2},          {nullptr, "data_bits", 6, K::kU8, 1},
    {nullptr, "depth_version", 8, K::kText, 21}, {nullptr, "depth_unit", 32, K::kF32, 4},
};

const FieldLayout kDistortionInfo[] = {
    {"DISTO_MODEL_TYPE", "disto_model", 0, K::kI32, 4},
    {"disto_data", "k1", 4, K::kF32, 4},
    {"disto_data", "k2", 8, K::kF32, 4},
    {"disto_data", "t1", 12, K::kF32, 4},
    {"disto_data", "t2", 16, K::kF32, 4},
    {"disto_data", "k3", 20, K::kF32, 4},
};

// Indexed by chunk identifier.
const RecordLayout kRecords[] = {
    {0, "DEVICE_INFO", 180, "Device info node not found..., ret ", FIELDS(kDeviceInfo)},
    {1, "IR_SENSOR_INFO", 32, "IR sensor info node not found..., ret ", FIELDS(kIrSensorInfo)},
    {2, "PROJECTOR_INFO", 28, "Projector info node not found..., ret ", FIELDS(kProjectorInfo)},
    {3, "EXTERNAL_INFO", 28, "Extrinsic info node not found..., ret ", FIELDS(kExternalInfo)},
    {4, "DRIVER_INFO", 36, "Driver info node not found..., ret ", FIELDS(kDriverInfo)},
    {5, "ENV_INFO", 8, "ENV info node not found..., ret ", FIELDS(kEnvInfo)},
    {6, "DATA_INFO", 16, "Data info node not found..., ret ", FIELDS(kDataInfo)},
    {7, "DISTORTION_INFO", 24, "Distortion info node not found..., ret ", FIELDS(kDistortionInfo)},
    {8, "VX_PNG_INFO", 32, "Png info node not found..., ret ", FIELDS(kPngInfo)},
    {9, "TOF_DEVICE_INFO", 116, "TOF device info node not found..., ret ", FIELDS(kTofDeviceInfo)},
    {10, "TOF_DRIVER_INFO", 52, "TOF driver info node not found..., ret ", FIELDS(kTofDriverInfo)},
    {11, "TOF_ENV_INFO", 20, "TOF ENV info node not found..., ret ", FIELDS(kTofEnvInfo)},
    {12, "TOF_DATA_INFO", 36, "TOF data info node not found..., ret ", FIELDS(kTofDataInfo)},
    {13, "TOF_IR_SENSOR_INFO", 16, "TOF IR sensor info node not found..., ret ",
     FIELDS(kTofIrSensorInfo)},
};

#undef FIELDS

static_assert(kRecordCount == VXPNG_RECORD_COUNT, "the catalogue has the library's record count");
static_assert(sizeof kRecords / sizeof kRecords[0] == kRecordCount, "one table entry per record");

}  // namespace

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

const RecordLayout* FindRecord(int chunk_id) {
  if (chunk_id < 0 || chunk_id >= static_cast<int>(kRecordCount)) return nullptr;
  return &kRecords[chunk_id];
}

const RecordLayout* FindRecord(const char* key) {
  for (const RecordLayout& r : kRecords)
    if (std::strcmp(r.key, key) == 0) return &r;
  return nullptr;
}

}  // namespace vxtools
