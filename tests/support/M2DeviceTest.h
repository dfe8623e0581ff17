#pragma once
// Fixture for tests of the program on the device it was built for: a DeviceTest on an M2 with the
// default base folder ("/fs/etfs/"), and a hardware manager that reads its state anew. Fixtures
// built on it tear their own parts down first, then call TearDown here.

#include "tests/support/DeviceTest.h"

#include <memory>

namespace TestSupport {

class M2DeviceTest : public DeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<ScopedEnvironment> family_;
    std::unique_ptr<ScopedEnvironment> base_;
};

}  // namespace TestSupport
