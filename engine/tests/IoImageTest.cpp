#include "engine/IoImage.h"

#include "platform/core/DriverBlock.h"
#include "engine/detail/DeviceServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct IoImageFixture : ::testing::Test
{
    std::unique_ptr<DriverBlock> Block = std::make_unique<DriverBlock>();
    int16_t In[128] = {};
    int16_t Out[128] = {};
    IoImageExchange Image;
    std::vector<int> OemCodes;

    void SetUp() override
    {
        Image.ModBusOn = true;
        Image.RunOemCode = [this](int code) { OemCodes.push_back(code); };
    }
    void WarmUp()
    {
        for (int i = 0; i < 10; ++i)
            Image.Update(*Block, In, Out, false, 0);
    }
    DriverInput& Input(int i, int pin, bool activeLow = false)
    {
        DriverInput& in = Block->Inputs[i];
        in.Active = 1;
        in.Port = 0;
        in.Pin = static_cast<uint8_t>(pin);
        in.ActiveLow = activeLow;
        return in;
    }
    // An active output on port 0 at a pin, switched on.
    DriverOutput& OutputOn(int i, int pin, bool activeLow = false)
    {
        DriverOutput& out = Block->Outputs[i];
        out.Active = 1;
        out.Pin = static_cast<uint8_t>(pin);
        out.Port = 0;
        out.ActiveLow = activeLow;
        out.Activate = 1;
        return out;
    }
};
} // namespace

TEST_F(IoImageFixture, SignalsOnPortZeroFollowTheirRegisters)
{
    DriverInput& probe = Input(InProbe, 3);
    DriverInput& low = Input(InInput1, 4, true);
    DriverInput& far = Input(InInput2, 200);
    DriverInput& emulated = Input(InInput3, 5);
    emulated.Emulated = 1;
    emulated.State = 1;
    DriverInput& otherPort = Input(InInput4, 6);
    otherPort.Port = 1;
    In[3] = 7;
    In[4] = 1;
    In[200 % 128] = 1;
    In[6] = 1;
    OutputOn(OutOutput1, 10);
    OutputOn(OutOutput1 + 1, 11, true);
    OutputOn(OutOutput1 + 2, 250);

    // The first ten ticks leave the image alone.
    WarmUp();
    EXPECT_EQ(probe.State, 0);
    Image.Update(*Block, In, Out, false, 0);
    EXPECT_EQ(probe.State, 1);
    EXPECT_EQ(low.State, 0);
    EXPECT_EQ(far.State, 0);      // pin 200 addresses no register
    EXPECT_EQ(emulated.State, 1); // left to its hot key
    EXPECT_EQ(otherPort.State, 0);
    EXPECT_EQ(Out[10], 1);
    EXPECT_EQ(Out[11], 0);
    for (int i = 12; i < 128; ++i)
        EXPECT_EQ(Out[i], 0) << i;

    // Image exchange off, or a Modbus thread that owns the image or fails: nothing moves.
    In[3] = 0;
    Image.Update(*Block, In, Out, true, 1);
    Image.ModPlug = true;
    Image.Update(*Block, In, Out, true, 0);
    Image.ModPlug = false;
    Image.ModBusOn = false;
    Image.Update(*Block, In, Out, false, 0);
    EXPECT_EQ(probe.State, 1);
}

TEST_F(IoImageFixture, OemRegisterRunsOnChangeOnly)
{
    Image.OemRegisterOn = true;
    Image.OemRegister = 9;
    In[9] = 305;
    WarmUp();
    Image.Update(*Block, In, Out, false, 0);
    In[9] = 306;
    Image.Update(*Block, In, Out, false, 0);
    Image.Update(*Block, In, Out, false, 0);
    EXPECT_EQ(OemCodes, std::vector<int>{306});
    EXPECT_EQ(Image.OemValue, 306);
    // A register number outside the image is never read.
    for (int reg : {128, -1, 70000})
    {
        Image.OemRegister = reg;
        In[9] = 400;
        Image.Update(*Block, In, Out, false, 0);
    }
    EXPECT_EQ(OemCodes.size(), 1u);
}

TEST_F(IoImageFixture, OnlyA256ByteDatagramIsAnsweredWithTheOutputImage)
{
    EngineSocket socket;
    ASSERT_TRUE(socket.Open(0, "127.0.0.1"));
    platform::DatagramSocket peer;
    ASSERT_TRUE(peer.Open(0, "127.0.0.1"));
    Image.ReplyTarget = {"127.0.0.1", peer.LocalPort()};
    socket.OnReceive = [&](const void*, int size) { Image.Exchange(*Block, In, Out, size, &socket); };
    OutputOn(OutOutput1, 2);
    Out[127] = -2;

    std::vector<unsigned char> data(600, 0xAB);
    unsigned char reply[600];
    for (int size : {0, 1, 255, 257, 512, 600})
    {
        ASSERT_TRUE(
            peer.SendTo(data.data(), static_cast<size_t>(size), "127.0.0.1", socket.Raw().LocalPort()));
        ASSERT_TRUE(socket.Raw().WaitReadable(1000));
        socket.ServicePending();
        EXPECT_FALSE(peer.WaitReadable(50)) << size;
    }
    EXPECT_EQ(Out[2], 0); // no mapping happened either

    ASSERT_TRUE(peer.SendTo(data.data(), 256, "127.0.0.1", socket.Raw().LocalPort()));
    ASSERT_TRUE(socket.Raw().WaitReadable(1000));
    socket.ServicePending();
    ASSERT_TRUE(peer.WaitReadable(1000));
    ASSERT_EQ(peer.Receive(reply, sizeof reply), 256);
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(reply[5], 0);
    EXPECT_EQ(reply[254], 0xFE);
    EXPECT_EQ(reply[255], 0xFF);
}

TEST(EngineSocket, ReportsAPortThatCannotBeOpened)
{
    EngineSocket a, b;
    ASSERT_TRUE(a.Open(0, "127.0.0.1"));
    EXPECT_FALSE(b.Open(a.Raw().LocalPort(), "127.0.0.1"));
    EXPECT_EQ(b.LastMessage.rfind("The socket for port ", 0), 0u);
    EXPECT_NE(b.LastMessage.find("was not created; error "), std::string::npos);
}

TEST(EngineSocket, TakesABoundedBatchAndDropsEmptyAndOverlongDatagrams)
{
    EngineSocket socket;
    ASSERT_TRUE(socket.Open(0, "127.0.0.1"));
    platform::DatagramSocket peer;
    ASSERT_TRUE(peer.Open(0, "127.0.0.1"));
    std::vector<int> sizes;
    socket.OnReceive = [&](const void*, int size) { sizes.push_back(size); };

    // The size table: what reaches the engine's exchange.
    std::vector<unsigned char> data(2000, 0x5A);
    for (int size : {0, 1, 256, 512, 513, 1999})
        ASSERT_TRUE(peer.SendTo(data.data(), static_cast<size_t>(size), "127.0.0.1", socket.Raw().LocalPort()));
    ASSERT_TRUE(socket.Raw().WaitReadable(1000));
    while (socket.Raw().WaitReadable(100))
        socket.ServicePending();
    EXPECT_EQ(sizes, (std::vector<int>{1, 256, 512}));

    // A flood is taken 64 datagrams a call, so the loop gets back to the tick between.
    sizes.clear();
    for (int i = 0; i < 130; ++i)
        ASSERT_TRUE(peer.SendTo(data.data(), 256, "127.0.0.1", socket.Raw().LocalPort()));
    ASSERT_TRUE(socket.Raw().WaitReadable(1000));
    socket.ServicePending();
    EXPECT_EQ(sizes.size(), 64u);
    socket.ServicePending();
    EXPECT_EQ(sizes.size(), 128u);
    socket.ServicePending();
    EXPECT_EQ(sizes.size(), 130u);
}
