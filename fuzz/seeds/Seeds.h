#pragma once
// The seed corpora of the fuzz targets, made with the tests' own fixture builders and the
// product's writers, so that every seed is an input the system takes (or one of the hostile
// inputs the tests already refuse).

#include "fuzz/seeds/SeedWriter.h"

namespace FuzzSeeds {

// package, installed_state
void PackageSeeds(SeedWriter& seeds);
// archive
void ArchiveSeeds(SeedWriter& seeds);
// manifest, input_script, http_request
void TextSeeds(SeedWriter& seeds);
// pic_hex, bcsp, dfu_file
void FirmwareSeeds(SeedWriter& seeds);
// nm_frames, nm_registry, proto_messages
void MessageSeeds(SeedWriter& seeds);
// conf_image, binary_strings, dbshm, list_manager, application_manager
void SharedDataSeeds(SeedWriter& seeds);
// rds
void RadioSeeds(SeedWriter& seeds);
// factory_data, input_records, pic_replies, factory_reset, stick_names
void DeviceSeeds(SeedWriter& seeds);

}  // namespace FuzzSeeds
