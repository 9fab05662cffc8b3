/*
 * Carries words between the slots of the Modbus table and two flat images, one of inputs and one
 * of outputs. Both directions work out the layout anew from the table, so a changed slot counts
 * from the next call. Reads are copied whole; writes are compared with what the previous call
 * remembered.
 */
#include "engine/ModbusImage.h"

#include "engine/detail/IoImageRecord.h"

#include <algorithm>

ModbusImageExchange::Layout ModbusImageExchange::LayOut(const ModbusTable& table)
{
    Layout layout{};
    int next[2] = {0, 0}; // the next free word of the output and the input image
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
    {
        const ModbusSlot& s = table.Slot(slot);
        const int32_t function = ModbusTable::Load(s.Function);
        const int32_t count = ModbusTable::Load(s.Count);
        if (count < 1 || !(ModbusReads(function) || ModbusWrites(function))) continue;
        Window& w = layout[static_cast<size_t>(slot)];
        w.Reads = ModbusReads(function);
        // Each image is packed in slot order on its own: usable counts of write 10, read 4, write
        // 6 take outputs 0-9, inputs 0-3, outputs 10-15.
        int& free = next[w.Reads ? 1 : 0];
        w.First = free;
        // Clipped to the words left, so no window passes the image's end; once it is full, later
        // slots get 0.
        w.Count = std::min<int>(ModbusUsableCount(count), ImageWords - free);
        free += w.Count;
    }
    return layout;
}

void ModbusImageExchange::TakeReads(const ModbusTable& table, int16_t* inputs) const
{
    const Layout layout = LayOut(table);
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
    {
        const Window& w = layout[static_cast<size_t>(slot)];
        if (!w.Reads) continue;
        const ModbusSlot& s = table.Slot(slot);
        for (int i = 0; i < w.Count; ++i)
            IoImageRecord::Store(inputs, w.First + i, static_cast<int16_t>(ModbusTable::Load(s.Data[i])));
    }
}

void ModbusImageExchange::SendWrites(ModbusTable& table, const int16_t* outputs)
{
    const Layout layout = LayOut(table);
    // One copy serves the comparison, the sending and the remembering, so a word changing
    // meanwhile is caught by the next call.
    int16_t now[ImageWords];
    for (int n = 0; n < ImageWords; ++n)
        now[n] = IoImageRecord::Load(outputs, n);
    for (int slot = 0; slot < ModbusConfiguredSlots; ++slot)
    {
        const Window& w = layout[static_cast<size_t>(slot)];
        if (w.Count == 0 || w.Reads) continue;
        // After a shift the remembered words at these indexes belonged to another window, so the
        // whole slot is stored.
        const bool moved = !m_Primed || !(m_Sent[static_cast<size_t>(slot)] == w);
        ModbusSlot& s = table.Slot(slot);
        for (int i = 0; i < w.Count; ++i)
        {
            const int n = w.First + i;
            if (moved || now[n] != m_SentWords[n])
                ModbusTable::Store(s.Data[i], static_cast<uint16_t>(now[n]));
        }
    }
    std::copy(std::begin(now), std::end(now), std::begin(m_SentWords));
    m_Sent = layout;
    m_Primed = true;
}
