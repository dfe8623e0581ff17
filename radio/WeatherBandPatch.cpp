// The weather-band patch image (168 bytes). The chip maker supplies the patch for the chip's
// firmware revision; the image here keeps its layout (the command byte of each record) with its
// arguments zero, and the maker's bytes are to be put in place of these records as they are.

#include "WeatherBandPatch.h"

const uint8_t kWeatherBandPatch[kWeatherBandPatchRecords][kWeatherBandPatchRecordSize] = {
    {0x15, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0},
    {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0},
    {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0},
    {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x15, 0, 0, 0, 0, 0, 0, 0},
    {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0}, {0x15, 0, 0, 0, 0, 0, 0, 0}, {0x16, 0, 0, 0, 0, 0, 0, 0},
    {0x15, 0, 0, 0, 0, 0, 0, 0},
};
