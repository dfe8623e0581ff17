#pragma once
// Tests of the variable store: each test starts with a freshly created "/DBSHM" in this process
// (the owner's part: records defined by writing their fields directly) and virtual time.

#include "tests/support/DeviceTest.h"

#include "tests/support/VariableImage.h"

#include "CoreSystem/SharedData/DBSHM.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DBSHMTest {

class DBSHMFixture : public TestSupport::DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    DBSHM::SharedStore& Store() { return *DBSHM::GetSharedMemory(); }
    DBSHM::VariableRecord& Record(uint32_t key) { return Store().records[key]; }
    // What the owner fills in for a variable.
    void Define(uint32_t key, uint32_t typeCode, uint32_t timeoutMs, uint32_t eventKey = 0, uint32_t noExpiry = 0);
    // Name entry i.
    void Name(uint32_t index, uint32_t key, const std::string& name);
    static void AdvanceMs(int64_t milliseconds);
    // Publishes the image and opens the store in this process again (the mapping stays); the
    // number of configured variables.
    static int OpenWith(const std::vector<uint8_t>& image);
};

}  // namespace DBSHMTest
