#pragma once
// How the configured Modbus transfers ("ModPlug" 1) meet the machine: through the same
// 128-word register images as the four-block poll and the UDP exchange, so that signals on
// port 0, the spindle's Modbus register and the scripts' word functions work in both modes.
//
// The images are laid out over the transfer table in row order, as the four-block poll lays
// its blocks one after the other: every row 0 to 63 with a count of 1 or more owns that many
// words (at most 128), enabled or not, so that switching a transfer off moves no other
// transfer's words. Read rows (Input Reg, Input-Holding, Input-Coils, Input-Discrete) take the
// input image from word 0 on, write rows (Output-Holding, Output-Coils) the output image from
// word 0 on; what lies past word 127 has no image word. Slot 64 is the plug-ins' alone.
//
// Each tick the read rows' words go into the input image whole: a read that fails keeps its
// words, so the image keeps its last values. The output image reaches the write rows' words
// only where it changed since the last tick (or where a row's place changed), so a plug-in
// that writes a write row's words itself keeps them until the machine changes that word.

#include "platform/core/ModbusTable.h"

#include <array>
#include <cstdint>

class ModbusImageExchange
{
  public:
    static constexpr int ImageWords = 128;

    // A row's place in its image; Count 0 when it has none.
    struct Window
    {
        bool Reads = false;
        int First = 0;
        int Count = 0;
        bool operator==(const Window&) const = default;
    };
    using Layout = std::array<Window, ModbusConfiguredSlots>;
    static Layout LayOut(const ModbusTable& table);

    // The read rows' words into the input image (before the signals take their registers).
    void TakeReads(const ModbusTable& table, int16_t* inputs) const;
    // The output image into the write rows (after the signals have set their registers).
    void SendWrites(ModbusTable& table, const int16_t* outputs);

  private:
    bool m_Primed = false;
    Layout m_Sent{};
    int16_t m_SentWords[ImageWords] = {};
};
