// The reboot to the loader tells the co-processor application, when it is installed and has its
// channel, that the device goes down: message id 4 with a 4-byte payload of zero.

#include "tests/support/MessagingFixture.h"

#include "CoreSystem/HardwareManager.h"

#include <vector>

namespace MessagingTest {
namespace {

class LoaderRebootNoticeTest : public MessagingFixture {};

TEST_F(LoaderRebootNoticeTest, TheApplicationHearsOfTheRebootOnItsChannel)
{
    TestSupport::ScopedEnvironment family("DEVICEFAMILY", "M2");
    CoreSystem::Hardware::Manager::ResetForTest();
    WriteFile("/fs/etfs/app/TrellisCANApp", "");
    MakeRegistry(4);

    Signal subscribed;
    pid_t application = Spawn([&] {
        NM::NMClient client(true);
        const int channel = client.getChannelId("TrellisCANAppAction");
        if (client.subscribe(channel) != channel) {
            return 1;
        }
        subscribed.Raise();
        unsigned char buffer[64] = {};
        int from = -1;
        if (ReceiveWithin(client, &from, buffer, sizeof buffer, std::chrono::seconds(5)) != 8 || from != channel) {
            return 2;
        }
        return std::vector<unsigned char>(buffer, buffer + 8) == Message(4, {0}) ? 0 : 3;
    });
    ASSERT_TRUE(subscribed.Await());
    CoreSystem::Hardware::Manager::ShutdownToLoader();
    EXPECT_EQ(0, Wait(application));
}

}  // namespace
}  // namespace MessagingTest
