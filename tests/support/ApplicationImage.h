#pragma once
// The application manager's configuration image, for its tests and seeds: the string table the
// string client needs and these applications:
//   "Alpha" (action 50010 -> 1, 50011 -> 2, 50010 again -> 9; events 3 -> 120, 3 again -> 999,
//            5 -> 0, 6 -> -7; variables 1 -> 2, 2 -> 3, 7 -> 4; reserved strings 0 -> key 1,
//            1 -> key 0, 2 -> key -5, 3 -> key 2, 0 again -> key 3; its own configuration record)
//   "Beta"  (action 50020 -> 7; event 1 -> 130; no own record)
//   "NVMgr" (local actions 0, 2, 3, 6 with message ids 50100, 50102, 50103, 50106), optional
//   "Gamma" whose name list has capacity 5 and no terminator ("GammaXYZ" follows in its padding),
//           with an own configuration record referenced past the image's end
//   "Delta" whose own configuration record is the image's last 12 bytes
//   an application whose name reference is -1, and an element of the list outside the image.
// Reserved strings of the configuration: id 60001 -> key 1, 60002 -> key 2, 60001 again -> key 3.

#include <cstdint>

namespace ApplicationManagerTest {

// Where the image put Alpha's own configuration record (a ListDefinition-sized record).
constexpr uint32_t kAlphaRecordTag = 0xbf99a34du;

// Publishes the configuration image, with or without the application "NVMgr"; the offset of
// Alpha's own configuration record in it.
uint32_t PublishApplications(bool withNVMgr);

}  // namespace ApplicationManagerTest
