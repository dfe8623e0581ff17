#pragma once
// Tests of the list manager: a configuration image with the given list definitions is published
// (with the minimal string table the image client needs), and each test plays the owner process
// (ListManager::Create) or another process (ListManager::Open) in a fresh device root, with the
// helpers of ListImage.h.

#include "tests/support/DeviceTest.h"
#include "tests/support/ListImage.h"

#include "CoreSystem/SharedData/ListManager.h"

namespace ListManagerTest {

class ListManagerFixture : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // ListManager::Create with the two folders; the entries are kept below.
    bool CreateLists();

    ListManager::EntryMap volatileEntries_;
    ListManager::EntryMap persistentEntries_;
};

}  // namespace ListManagerTest
