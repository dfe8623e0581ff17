#include "tests/support/DBSHMFixture.h"

#include "tests/support/PublishedImage.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/SharedData/BinaryClient.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace DBSHMTest {

void DBSHMFixture::SetUp()
{
    DeviceTest::SetUp();
    DBSHM::Release();
    BINARY::release();
    ASSERT_EQ(DBSHM::Create(), 0);
    ASSERT_NE(DBSHM::GetSharedMemory(), nullptr);
}

void DBSHMFixture::TearDown()
{
    DBSHM::Release();
    BINARY::release();
    NM::ConnectionManagement::unmap();
    DeviceTest::TearDown();
}

void DBSHMFixture::Define(uint32_t key, uint32_t typeCode, uint32_t timeoutMs, uint32_t eventKey, uint32_t noExpiry)
{
    DBSHM::VariableRecord& record = Record(key);
    record.typeCode = typeCode;
    record.timeoutMs = timeoutMs;
    record.eventKey = eventKey;
    record.noExpiry = noExpiry;
}

void DBSHMFixture::Name(uint32_t index, uint32_t key, const std::string& name)
{
    DBSHM::VariableNameEntry& entry = Store().names[index];
    entry.key = key;
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name.data(), std::min(name.size(), sizeof entry.name));
}

void DBSHMFixture::AdvanceMs(int64_t milliseconds)
{
    Platform::Clock::Advance(std::chrono::milliseconds(milliseconds));
}

int DBSHMFixture::OpenWith(const std::vector<uint8_t>& image)
{
    BINARY::release();
    TestSupport::PublishConfigurationImage(image);
    return DBSHM::Open();
}

VariableImage::VariableImage(const std::vector<std::vector<Entry>>& enumerations)
{
    using TestSupport::MappedImageBuilder;
    constexpr uint32_t kNone = MappedImageBuilder::kNone;
    uint32_t root = builder.AddRecord({0x4602b398u, 1, 0, kNone, 0, kNone, 0});
    programming = builder.AddRecord({0xe30a1195u, 2, kNone, 0, 0, kNone, 0, kNone, 0, kNone});
    uint32_t versions = builder.AddWordList({0});
    uint32_t runtime = builder.AddRecord({0x97f8871cu, 3, 0, versions, 0, 0});
    uint32_t culture = builder.AddRecord({0xf8e6e10cu, 4, kNone, 0, runtime, 1, 0, 0, 0});
    for (const std::vector<Entry>& entries : enumerations) {
        uint32_t list = kNone;
        if (!entries.empty()) {
            std::vector<uint32_t> words;
            for (const Entry& entry : entries) {
                words.insert(words.end(), {0, 0, entry.value, entry.textKey});
            }
            uint32_t bytes = static_cast<uint32_t>(words.size() * sizeof(uint32_t));
            list = builder.AddList(MappedImageBuilder::kListTag, bytes, words.data(), bytes);
        }
        lists.push_back(list);
        variables.push_back(builder.AddRecord({0x10277429u, 10, 0, 0, 0, 0, 0, 0, list, kNone, 0, 0}));
    }
    variableList = builder.AddWordList(variables);
    builder.Patch(root + 12, programming);
    builder.Patch(root + 20, culture);
    builder.Patch(programming + 20, variableList);
}

}  // namespace DBSHMTest
