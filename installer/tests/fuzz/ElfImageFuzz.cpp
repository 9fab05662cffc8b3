// Any bytes named ".kvp" reach the plug-in check: it must answer, never read past them.
#include "installer/ElfImage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const brevond::ElfImage image =
        brevond::ReadElfImage(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)brevond::ExportedFunctions(image);
    return 0;
}
