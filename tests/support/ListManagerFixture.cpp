/*
 * SetUp drops any lists and image client an earlier test left, then makes both list folders.
 * TearDown releases them and unmaps the connection registry before DeviceTest's own teardown.
 */
#include "tests/support/ListManagerFixture.h"

#include "CoreSystem/ConnectionManagement.h"
#include "CoreSystem/SharedData/BinaryClient.h"

namespace ListManagerTest {

void ListManagerFixture::SetUp()
{
    DeviceTest::SetUp();
    ListManager::Release();
    BINARY::release();
    MakeFolder(kVolatileFolder);
    MakeFolder(kPersistentFolder);
}

void ListManagerFixture::TearDown()
{
    ListManager::Release();
    BINARY::release();
    NM::ConnectionManagement::unmap();
    DeviceTest::TearDown();
}

bool ListManagerFixture::CreateLists() { return ListManagerTest::CreateLists(volatileEntries_, persistentEntries_); }

}  // namespace ListManagerTest
