// The registry "/Notification": slot claiming, its checks when mapped, and the receivers'
// registrations.

#include "tests/support/MessagingFixture.h"

#include "CoreSystem/SharedMemoryUtilities.h"

#include "platform/Channels.h"
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <string>

namespace MessagingTest {
namespace {

using NM::ConnectionManagement;

class RegistryTest : public MessagingFixture {};

TEST_F(RegistryTest, SlotTableClaimsResolvesAndRefuses)
{
    MakeRegistry(3);
    ConnectionManagement registry;
    ASSERT_NE(registry.open(), nullptr);
    std::string longest(31, 'n');
    struct Case {
        std::string name;
        int expected;
    };
    const Case cases[] = {
        {"Alpha", 0},
        {"Alpha", 0},                // the same name keeps its id
        {"Beta", 1},                 // a new name takes the next free slot
        {std::string(32, 'n'), -1},  // too long: refused, claims nothing
        {longest, 2},
        {longest, 2},   // compared within the slot's 32 bytes
        {"Gamma", -1},  // full
        {"Beta", 1},    // known names still resolve when full
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registry.getSlot(c.name.c_str()), c.expected) << c.name;
    }
    EXPECT_EQ(registry.getSlot(nullptr), -1);
    // A claimed slot has its name and no receiver.
    EXPECT_STREQ(ConnectionManagement::slots[1].name, "Beta");
    EXPECT_EQ(NM::LoadReceiver(ConnectionManagement::slots[1]), NM::kNoReceiver);
}

TEST_F(RegistryTest, ARegistryWithNoSlotsNamesNothing)
{
    MakeRegistry(0);
    NM::NMClient client;
    EXPECT_EQ(client.getChannelId("Alpha"), -1);
    EXPECT_EQ(client.subscribe(0), -1);
}

TEST_F(RegistryTest, WithoutRegistryEverythingIsInert)
{
    ConnectionManagement registry;
    EXPECT_EQ(registry.open(), nullptr);
    EXPECT_EQ(ConnectionManagement::header, nullptr);
    NM::NMClient client(true);
    int channel = 0;
    char buffer[8];
    const char message[8] = {};
    EXPECT_EQ(client.getChannelId("Alpha"), -1);
    EXPECT_EQ(client.subscribe(0), -1);
    EXPECT_EQ(client.sendMsg(0, message, 8), -1);
    EXPECT_EQ(client.recvMsg(&channel, buffer, 8), -1);
}

TEST_F(RegistryTest, ASecondCreateFailsAndAFailedCreateLeavesNoObject)
{
    MakeRegistry(2);
    EXPECT_EQ(ConnectionManagement::create(2), nullptr);
    int descriptor = 7;
    EXPECT_EQ(CoreSystem::CreateSharedMemory("/Notification", 64, &descriptor), nullptr);
    EXPECT_EQ(descriptor, -1);
    // A size the object cannot take: nothing is left behind for the next create.
    EXPECT_EQ(CoreSystem::CreateSharedMemory("/Other", -1, &descriptor), nullptr);
    EXPECT_EQ(CoreSystem::OpenSharedMemory("/Other", 24, &descriptor), nullptr);
    EXPECT_EQ(descriptor, -1);
}

// A slot count that the object cannot hold is refused before the table is mapped.
TEST_F(RegistryTest, ACorruptSlotCountIsRefused)
{
    for (int count : {5, -1, 0x7FFFFFFF}) {
        ConnectionManagement::unmap();
        Platform::ShmUnlink("/Notification");
        MakeRegistry(4);
        ConnectionManagement::header->slotCount = count;
        ConnectionManagement::unmap();
        ConnectionManagement registry;
        EXPECT_EQ(registry.open(), nullptr) << count;
        EXPECT_EQ(ConnectionManagement::header, nullptr);
    }
    // An object too short for its header.
    ConnectionManagement::unmap();
    Platform::ShmUnlink("/Notification");
    int descriptor = Platform::ShmOpen("/Notification", O_RDWR | O_CREAT, 0777);
    ASSERT_NE(descriptor, -1);
    ASSERT_EQ(ftruncate(descriptor, 8), 0);
    close(descriptor);
    ConnectionManagement registry;
    EXPECT_EQ(registry.open(), nullptr);
}

TEST_F(RegistryTest, ConnectFollowsTheReceiver)
{
    MakeRegistry(2);
    ConnectionManagement registry;
    ASSERT_NE(registry.open(), nullptr);
    int channel = registry.getSlot("Alpha");
    EXPECT_EQ(registry.connect(channel), -1);  // claimed, never published
    EXPECT_EQ(registry.publish(2, 1), -1);
    EXPECT_EQ(registry.disconnect(-1), -1);

    int first = Platform::ChannelCreate(0);
    ASSERT_EQ(registry.publish(channel, first), channel);
    int connection = registry.connect(channel);
    EXPECT_NE(connection, -1);
    EXPECT_EQ(registry.connect(channel), connection);
    // Another receiver (a new channel, here of the same process) gets a new connection.
    int second = Platform::ChannelCreate(0);
    ASSERT_EQ(registry.publish(channel, second), channel);
    int again = registry.connect(channel);
    EXPECT_NE(again, -1);
    EXPECT_NE(again, connection);
    // A disconnect that knows an older receiver leaves the newer one registered.
    registry.disconnect(channel, NM::ReceiverAddress{static_cast<int32_t>(getpid()), first});
    EXPECT_EQ(NM::LoadReceiver(ConnectionManagement::slots[channel]),
              (NM::ReceiverAddress{static_cast<int32_t>(getpid()), second}));
    EXPECT_EQ(registry.disconnect(channel), 0);
    EXPECT_EQ(registry.connect(channel), -1);
}

// A client's destructor withdraws its registration, but not one another client made since.
TEST_F(RegistryTest, DestroyedClientClearsOnlyItsOwnRegistration)
{
    MakeRegistry(2);
    auto first = std::make_unique<NM::NMClient>(true);
    int alpha = first->getChannelId("Alpha");
    int beta = first->getChannelId("Beta");
    ASSERT_EQ(first->subscribe(alpha), alpha);
    ASSERT_EQ(first->subscribe(beta), beta);
    NM::NMClient second(true);
    ASSERT_EQ(second.subscribe(beta), beta);
    NM::ReceiverAddress secondReceiver = NM::LoadReceiver(ConnectionManagement::slots[beta]);
    first.reset();
    EXPECT_EQ(NM::LoadReceiver(ConnectionManagement::slots[alpha]), NM::kNoReceiver);
    EXPECT_EQ(NM::LoadReceiver(ConnectionManagement::slots[beta]), secondReceiver);
}

// Registry users killed at random moments: while claiming a slot, publishing (slot and registry
// mutexes) or in the transmit thread's wait for a receiver (registry mutex and condition). After
// every kill a client of another process maps the registry afresh, resolves and publishes a
// channel and ends, all within a second.
TEST_F(RegistryTest, KilledRegistryUsersNeverLeaveItLocked)
{
    constexpr int kKills = 100;
    MakeRegistry(3);
    // Not a client: its end would wait for the registry mutex.
    ConnectionManagement names;
    const int alpha = names.getSlot("Alpha");
    const int nobody = names.getSlot("Nobody");
    auto quiet = [] {
        // subscribe writes a line each time
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    };
    std::mt19937 random(30);
    std::uniform_int_distribution<int> delay(0, 500);
    for (int kill = 0; kill < kKills; ++kill) {
        Signal running;
        pid_t victim = Spawn([&] {
            quiet();
            NM::NMClient client(true);
            auto message = Message(1, {});
            client.sendMsg(nobody, message.data(), 4);
            running.Raise();
            for (int round = 0;; ++round) {
                int channel = client.getChannelId("Alpha");
                if (round % 8 == 0) {
                    client.subscribe(channel);
                }
            }
            return 0;
        });
        ASSERT_TRUE(running.Await()) << "kill " << kill;
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay(random));
        while (std::chrono::steady_clock::now() < until) {
        }
        ::kill(victim, SIGKILL);
        pid_t survivor = Spawn([&] {
            quiet();
            auto start = std::chrono::steady_clock::now();
            ConnectionManagement::unmap();
            {
                NM::NMClient client(true);
                if (client.getChannelId("Alpha") != alpha || client.subscribe(alpha) != alpha) {
                    return 1;
                }
            }
            return std::chrono::steady_clock::now() - start < std::chrono::seconds(1) ? 0 : 2;
        });
        ASSERT_EQ(Wait(survivor, std::chrono::seconds(5)), 0) << "kill " << kill;
        EXPECT_EQ(Wait(victim), -1);
    }
}

}  // namespace
}  // namespace MessagingTest
