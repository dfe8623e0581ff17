#pragma once
// The patch the receiver takes at every weather-band power-up, after a POWER_UP that asks for
// it: 21 records of 8 bytes, each one complete chip command, PATCH_ARGS (0x15) for records 0,
// 15, 18 and 20 and PATCH_DATA (0x16) for the others, sent in order.

#include <cstddef>
#include <cstdint>

constexpr size_t kWeatherBandPatchRecords = 21;
constexpr size_t kWeatherBandPatchRecordSize = 8;

extern const uint8_t kWeatherBandPatch[kWeatherBandPatchRecords][kWeatherBandPatchRecordSize];
