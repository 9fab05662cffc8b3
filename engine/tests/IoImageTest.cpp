#include "engine/IoImage.h"

#include "platform/core/DriverBlock.h"
#include "engine/detail/DeviceServices.h"

#include <gtest/gtest.h>

#include <iterator>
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
            Image.Update(*Block, In, Out, false);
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
    Image.Update(*Block, In, Out, false);
    EXPECT_EQ(probe.State, 1);
    EXPECT_EQ(low.State, 0);
    EXPECT_EQ(far.State, 0);      // pin 200 addresses no register
    EXPECT_EQ(emulated.State, 1); // left to its hot key
    EXPECT_EQ(otherPort.State, 0);
    EXPECT_EQ(Out[10], 1);
    EXPECT_EQ(Out[11], 0);
    for (int i = 12; i < 128; ++i)
        EXPECT_EQ(Out[i], 0) << i;

    // Image exchange off: nothing moves.
    In[3] = 0;
    Image.ModBusOn = false;
    Image.Update(*Block, In, Out, false);
    EXPECT_EQ(probe.State, 1);
}

// The configured transfers lie over the images in row order, each direction from word 0,
// every row with a count keeping its place whether it runs or not.
TEST(ModbusImageLayout, RowsTakeTheirWordsInTableOrder)
{
    ModbusTable table;
    struct Row
    {
        int32_t function, count;
        uint8_t enabled;
        ModbusImageExchange::Window place;
    };
    const Row rows[] = {
        {ModbusInputHolding, 4, 1, {true, 0, 4}},
        {ModbusOutputHolding, 2, 1, {false, 0, 2}},
        {ModbusInputCoils, 3, 0, {true, 4, 3}}, // switched off: keeps its words
        {ModbusInputReg, 0, 1, {}},             // no count: no words
        {ModbusOutputCoils, 1, 1, {false, 2, 1}},
        {7, 5, 1, {}},                               // no such function
        {ModbusInputReg, 300, 1, {true, 7, 121}},    // the rest of the input image
        {ModbusInputDiscrete, 5, 1, {true, 128, 0}}, // past word 127
    };
    for (int r = 0; r < int(std::size(rows)); ++r)
    {
        ModbusSlot& s = table.Slot(r);
        s.Function = rows[r].function;
        s.Count = rows[r].count;
        s.Enabled = rows[r].enabled;
    }
    table.Slot(ModbusPluginSlot).Function = ModbusInputReg; // slot 64 is the plug-ins' alone
    table.Slot(ModbusPluginSlot).Count = 1;
    const ModbusImageExchange::Layout layout = ModbusImageExchange::LayOut(table);
    for (int r = 0; r < int(std::size(rows)); ++r)
    {
        const ModbusImageExchange::Window& w = layout[size_t(r)];
        if (rows[r].place.Count == 0)
        {
            EXPECT_EQ(w.Count, 0) << "row " << r;
            continue;
        }
        EXPECT_EQ(w, rows[r].place) << "row " << r;
    }
}

// With the configured transfers running, a value read from the slave reaches the machine's
// signals and a signal set on the machine reaches the write transfer; a plug-in's own words in
// a write row stand until the machine changes that word.
TEST_F(IoImageFixture, ConfiguredTransfersMeetTheSignalsThroughTheImages)
{
    ModbusTable table;
    auto row = [&table](int slot, int32_t function, int32_t count)
    {
        table.Slot(slot).Function = function;
        table.Slot(slot).Count = count;
        table.Slot(slot).Enabled = 1;
    };
    row(0, ModbusInputHolding, 4);  // input words 0-3
    row(1, ModbusOutputHolding, 2); // output words 0-1
    row(2, ModbusInputCoils, 2);    // input words 4-5
    row(3, ModbusOutputCoils, 1);   // output word 2
    DriverInput& estop = Input(InEStop, 2);
    DriverInput& probe = Input(InProbe, 5);
    DriverOutput& coolant = OutputOn(OutOutput1, 1);
    OutputOn(OutOutput1 + 1, 2).Activate = 0;
    Image.ModPlug = true;
    for (int i = 0; i < 10; ++i)
        Image.Update(*Block, In, Out, true, &table);

    table.Slot(0).Data[2] = 1; // read from the slave
    table.Slot(2).Data[1] = 1;
    table.Slot(1).Data[0] = 99; // a plug-in's word
    Image.Update(*Block, In, Out, true, &table);
    EXPECT_EQ(estop.State, 1);
    EXPECT_EQ(probe.State, 1);
    EXPECT_EQ(In[2], 1);
    EXPECT_EQ(table.Slot(1).Data[1], 1); // the coolant output, on
    EXPECT_EQ(table.Slot(1).Data[0], 0); // the first exchange sends the whole output image
    EXPECT_EQ(table.Slot(3).Data[0], 0);

    table.Slot(1).Data[0] = 99;
    coolant.Activate = 0;
    Image.Update(*Block, In, Out, true, &table);
    EXPECT_EQ(table.Slot(1).Data[1], 0);
    EXPECT_EQ(table.Slot(1).Data[0], 99) << "output word 0 did not change";
    Out[0] = 5; // a script's SetModOutput
    table.Slot(0).Data[2] = 0;
    Image.Update(*Block, In, Out, true, &table);
    EXPECT_EQ(table.Slot(1).Data[0], 5);
    EXPECT_EQ(estop.State, 0);

    // Without the table the thread's transfers have nothing to exchange: nothing moves.
    table.Slot(0).Data[2] = 1;
    Image.Update(*Block, In, Out, true, nullptr);
    EXPECT_EQ(estop.State, 0);
}

TEST_F(IoImageFixture, OemRegisterRunsOnChangeOnly)
{
    Image.OemRegisterOn = true;
    Image.OemRegister = 9;
    In[9] = 305;
    WarmUp();
    Image.Update(*Block, In, Out, false);
    In[9] = 306;
    Image.Update(*Block, In, Out, false);
    Image.Update(*Block, In, Out, false);
    EXPECT_EQ(OemCodes, std::vector<int>{306});
    EXPECT_EQ(Image.OemValue, 306);
    // A register number outside the image is never read.
    for (int reg : {128, -1, 70000})
    {
        Image.OemRegister = reg;
        In[9] = 400;
        Image.Update(*Block, In, Out, false);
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
