#pragma once
// The patch the receiver takes at every weather-band power-up, after a POWER_UP that asks for
// it: 21 records of 8 bytes, each one complete chip command, PATCH_ARGS (0x15) for records 0,
// 15, 18 and 20 and PATCH_DATA (0x16) for the others, sent in order.
//
// The chip maker supplies the patch for the chip's firmware; it is not part of this tree. The
// build embeds the file that the CMake cache variable RADIO_WEATHER_BAND_PATCH names (see
// radio/CMakeLists.txt); without one the driver has no patch and refuses the weather band.

#include <cstddef>
#include <cstdint>

constexpr size_t kWeatherBandPatchRecords = 21;
constexpr size_t kWeatherBandPatchRecordSize = 8;
constexpr size_t kWeatherBandPatchSize = kWeatherBandPatchRecords * kWeatherBandPatchRecordSize;

// The patch built into this program (kWeatherBandPatchSize bytes), or nullptr when the build
// has none.
const uint8_t* BuiltInWeatherBandPatch();
