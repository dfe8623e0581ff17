/*
 * Builds the application manager's configuration image on top of a string table image. Each
 * application is a record whose words point at its name text and at lists of action, variable,
 * event and string records. The list of all applications and the list of reserved strings are
 * patched into the programming section at bytes 8 and 28. The finished bytes are published, and
 * the offset of Alpha's own record is returned.
 */
#include "tests/support/ApplicationImage.h"

#include "tests/support/MappedImageBuilder.h"
#include "tests/support/PublishedImage.h"
#include "tests/support/StringTableImage.h"

#include <utility>
#include <vector>

namespace ApplicationManagerTest {

namespace {

using TestSupport::MappedImageBuilder;
// The builder's empty reference, written for each absent list or record here.
constexpr uint32_t kNone = MappedImageBuilder::kNone;

constexpr uint32_t kApplicationTag = 0x753f10dcu;
constexpr uint32_t kEventTag = 0x7f2883b7u;
constexpr uint32_t kVariableTag = 0x0b8d5393u;
constexpr uint32_t kStringTag = 0x71e1bc48u;
constexpr uint32_t kActionTag = 0x942e0714u;
constexpr uint32_t kReservedStringTag = 0x136216d8u;

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

// A reference list of records of the tag: {tag, id, value, -1, local number} for each
// (local number, value); an empty list is -1.
uint32_t NumberedList(MappedImageBuilder& image, uint32_t tag, const Pairs& pairs)
{
    if (pairs.empty()) {
        return kNone;
    }
    std::vector<uint32_t> records;
    for (const auto& pair : pairs) {
        records.push_back(image.AddRecord({tag, 50500, pair.second, kNone, pair.first}));
    }
    return image.AddWordList(records);
}

// Actions: {tag, message id, -1, -1, local number} for each (message id, local number).
uint32_t ActionList(MappedImageBuilder& image, const Pairs& pairs)
{
    std::vector<uint32_t> records;
    for (const auto& pair : pairs) {
        records.push_back(image.AddRecord({kActionTag, pair.first, kNone, kNone, pair.second}));
    }
    return image.AddWordList(records);
}

// Each field holds an image offset or kNone; configuration may also be 0 or an offset past the
// image.
struct Application {
    uint32_t name;
    uint32_t actions;
    uint32_t variables;
    uint32_t events;
    uint32_t configuration;
    uint32_t strings;
};

uint32_t AddApplication(MappedImageBuilder& image, const Application& a)
{
    // The record's word order is tag, a fixed id, name, actions, variables, 0, events,
    // configuration and strings, so configuration is the eighth word, at byte 28, which the Delta
    // patch below relies on.
    return image.AddRecord(
        {kApplicationTag, 50400, a.name, a.actions, a.variables, 0, a.events, a.configuration, a.strings});
}

}  // namespace

uint32_t PublishApplications(bool withNVMgr)
{
    SharedDataTest::StringTableImage strings(1);
    for (int key = 0; key < 4; ++key) {
        strings.AddKey(std::vector<std::string>{""});
    }
    SharedDataTest::StringTableLayout layout;
    // Build fills layout with the section offsets; layout.programming is the base of both patches
    // below.
    MappedImageBuilder image = strings.Build(&layout);

    std::vector<uint32_t> applications;
    const uint32_t alphaRecord = image.AddRecord({kAlphaRecordTag, 50300, 1, 2, 3, 4, 5, 6});
    applications.push_back(AddApplication(
        image,
        {image.AddText("Alpha"), ActionList(image, {{50010, 1}, {50011, 2}, {50010, 9}}),
         NumberedList(image, kVariableTag, {{1, 2}, {2, 3}, {7, 4}}),
         NumberedList(image, kEventTag, {{3, 120}, {3, 999}, {5, 0}, {6, static_cast<uint32_t>(-7)}}), alphaRecord,
         NumberedList(image, kStringTag, {{0, 1}, {1, 0}, {2, static_cast<uint32_t>(-5)}, {3, 2}, {0, 3}})}));
    applications.push_back(AddApplication(image, {image.AddText("Beta"), ActionList(image, {{50020, 7}}), kNone,
                                                  NumberedList(image, kEventTag, {{1, 130}}), 0, kNone}));
    if (withNVMgr) {
        applications.push_back(AddApplication(
            image, {image.AddText("NVMgr"), ActionList(image, {{50100, 0}, {50102, 2}, {50103, 3}, {50106, 6}}), kNone,
                    kNone, kNone, kNone}));
    }
    const char gamma[] = "GammaXYZ";
    const uint32_t gammaName = image.AddList(MappedImageBuilder::kListTag, 5, gamma, 8);
    image.AddRecord({0});  // a terminator right behind the list's padding
    // Gamma's configuration reference 0x7FFFFFF0 lies past the image's end, as does the last
    // element of the application list added below.
    applications.push_back(AddApplication(image, {gammaName, kNone, kNone, kNone, 0x7FFFFFF0u, kNone}));
    applications.push_back(AddApplication(image, {kNone, kNone, kNone, kNone, kNone, kNone}));
    const uint32_t delta = AddApplication(image, {image.AddText("Delta"), kNone, kNone, kNone, kNone, kNone});
    applications.push_back(delta);
    applications.push_back(0x7FFFFFF0u);
    image.Patch(layout.programming + 8, image.AddWordList(applications));

    std::vector<uint32_t> reserved;
    for (const auto& pair : Pairs{{60001, 1}, {60002, 2}, {60001, 3}}) {
        reserved.push_back(image.AddRecord({kReservedStringTag, pair.first, 0, 0, pair.second, kNone, kNone, 0}));
    }
    image.Patch(layout.programming + 28, image.AddWordList(reserved));
    // Delta's own record is the image's last 12 bytes.
    image.Patch(delta + 28, image.AddRecord({kAlphaRecordTag, 50301, 1}));
    TestSupport::PublishConfigurationImage(image.Bytes());
    return alphaRecord;
}

}  // namespace ApplicationManagerTest
