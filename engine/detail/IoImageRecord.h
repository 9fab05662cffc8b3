#pragma once
// The engine's register images: 128 input and 128 output words through which the Modbus
// status poll and the UDP exchange meet the engine's signal mapping, the scripts and the
// DROs. The engine owns the record and lends it to the poll; the poll's thread writes the
// inputs and reads the outputs while the engine and the scripts do the opposite, so every
// side reaches a word at a time through an atomic reference, never with a plain load or store.

#include <atomic>
#include <cstdint>

class IoImageRecord
{
  public:
    static constexpr int Words = 128;

    static bool Valid(int n) { return n >= 0 && n < Words; }
    // A word of an image; outside it reads 0 and writes nothing.
    int16_t Input(int n) const { return Valid(n) ? Load(m_Inputs, n) : 0; }
    int16_t Output(int n) const { return Valid(n) ? Load(m_Outputs, n) : 0; }
    void SetInput(int n, int value)
    {
        if (Valid(n)) Store(m_Inputs, n, static_cast<int16_t>(value));
    }
    void SetOutput(int n, int value)
    {
        if (Valid(n)) Store(m_Outputs, n, static_cast<int16_t>(value));
    }
    // Bits of an output word set or cleared in one step, so that a poll reading the word
    // never sees half of the change.
    void SetOutputBits(int n, int mask)
    {
        if (Valid(n)) std::atomic_ref<int16_t>(m_Outputs[n]).fetch_or(static_cast<int16_t>(mask));
    }
    void ClearOutputBits(int n, int mask)
    {
        if (Valid(n)) std::atomic_ref<int16_t>(m_Outputs[n]).fetch_and(static_cast<int16_t>(~mask));
    }
    void Clear()
    {
        for (int n = 0; n < Words; ++n)
        {
            Store(m_Inputs, n, 0);
            Store(m_Outputs, n, 0);
        }
    }

    // The words themselves, for the code that works on a whole image through Load and Store.
    int16_t* Inputs() { return m_Inputs; }
    int16_t* Outputs() { return m_Outputs; }
    const int16_t* Inputs() const { return m_Inputs; }
    const int16_t* Outputs() const { return m_Outputs; }

    static int16_t Load(const int16_t* image, int n)
    {
        return std::atomic_ref<int16_t>(const_cast<int16_t&>(image[n])).load(std::memory_order_relaxed);
    }
    static void Store(int16_t* image, int n, int16_t value)
    {
        std::atomic_ref<int16_t>(image[n]).store(value, std::memory_order_relaxed);
    }

    // A Modbus poll was started over the images (the menu's Modbus window has one to show).
    bool PollStarted = false;
    // The four-block poll's last result as the tick took it: not 0 while its link is lost
    // (the words of the lost slaves keep their last values).
    int16_t PollError = 0;

  private:
    int16_t m_Inputs[Words] = {};
    int16_t m_Outputs[Words] = {};
};
