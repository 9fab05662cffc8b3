// Feeds arbitrary bytes to the wave decoder: whatever the chunk lengths claim, it reads
// inside the data, and what it decodes holds whole frames.

#include "platform/core/Sound.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::SoundSamples s;
    if (platform::DecodeWave(std::string_view(reinterpret_cast<const char*>(data), size), s))
        if (s.Channels < 1 || s.Samples.size() % static_cast<size_t>(s.Channels) != 0) std::abort();
    return 0;
}
