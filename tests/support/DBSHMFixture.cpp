/*
 * Gives each variable-store test a newly created store: SetUp releases whatever store and binary
 * client a previous test left, then creates the store. TearDown releases both again and unmaps the
 * connection data. Tests write record and name fields straight into the shared memory.
 */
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
    // The key is used directly as the index into the records array.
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
    // Zero-filled first, then truncated to the field; a name that fills the field has no
    // terminating zero.
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name.data(), std::min(name.size(), sizeof entry.name));
}

void DBSHMFixture::AdvanceMs(int64_t milliseconds)
{
    Platform::Clock::Advance(std::chrono::milliseconds(milliseconds));
}

int DBSHMFixture::OpenWith(const std::vector<uint8_t>& image)
{
    // Releases the binary client before the image is published and the store is opened again.
    BINARY::release();
    TestSupport::PublishConfigurationImage(image);
    return DBSHM::Open();
}

}  // namespace DBSHMTest
