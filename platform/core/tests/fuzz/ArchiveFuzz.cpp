// Feeds arbitrary bytes to the archive reader as a record file: every read must stay
// inside the data whatever the length prefixes claim. The first byte picks the order
// of the reads; what the reader returns is written back, and the first string read again.

#include "platform/core/Archive.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    platform::ArchiveReader in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    platform::ArchiveWriter out;
    for (unsigned step = data[0]; !in.AtEnd(); ++step)
    {
        std::string text;
        double d;
        int32_t i32;
        int16_t i16;
        uint8_t b;
        switch (step % 5)
        {
        case 0:
            if (in.ReadString(text)) out.WriteString(text);
            break;
        case 1:
            if (in.ReadDouble(d)) out.WriteDouble(d);
            break;
        case 2:
            if (in.ReadInt32(i32)) out.WriteInt32(i32);
            break;
        case 3:
            if (in.ReadInt16(i16)) out.WriteInt16(i16);
            break;
        default:
            if (in.ReadLine(text)) out.WriteBytes(text);
            if (in.ReadByte(b)) out.WriteByte(b);
            break;
        }
        if (in.Failed()) break;
    }
    if (in.Position() > size - 1) std::abort();

    // The first string written reads back unchanged.
    platform::ArchiveReader again(out.Bytes());
    std::string first;
    platform::ArchiveWriter one;
    if (data[0] % 5 == 0 && again.ReadString(first))
    {
        one.WriteString(first);
        if (out.Bytes().compare(0, one.Bytes().size(), one.Bytes()) != 0) std::abort();
    }
    return 0;
}
