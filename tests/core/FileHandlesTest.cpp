// The descriptor owner: it closes what it holds exactly once, whichever way it goes, and never
// closes a descriptor it has handed on.

#include "CoreSystem/FileHandles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

using CoreSystem::DescriptorHandle;

bool IsOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(DescriptorHandle, ClosesWhatItHoldsOnceAndNothingItHandedOn)
{
    const int first = OpenNull();
    const int second = OpenNull();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        DescriptorHandle owner(first);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), first);
        owner.reset(second);
        EXPECT_FALSE(IsOpen(first));
        EXPECT_TRUE(IsOpen(second));

        DescriptorHandle moved(std::move(owner));
        EXPECT_FALSE(owner);
        EXPECT_EQ(moved.get(), second);
        DescriptorHandle assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), second);
        EXPECT_TRUE(IsOpen(second));
    }
    EXPECT_FALSE(IsOpen(second));

    const int kept = OpenNull();
    ASSERT_GE(kept, 0);
    {
        DescriptorHandle owner(kept);
        EXPECT_EQ(owner.release(), kept);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(IsOpen(kept));
    ::close(kept);
}

TEST(DescriptorHandle, HoldsAFailedOpenAsNoneAndClosesOnReset)
{
    DescriptorHandle failed(::open("/no/such/file/at/all", O_RDONLY));
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.get(), -1);

    DescriptorHandle owner(OpenNull());
    ASSERT_TRUE(owner);
    const int descriptor = owner.get();
    owner.reset();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(IsOpen(descriptor));
}

}  // namespace
