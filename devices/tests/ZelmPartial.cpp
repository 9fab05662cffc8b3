// A library under Zelm's file name that carries only its version export: an older or
// foreign libzelm.so beside the program.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t ZelmVersion()
{
    return 1;
}
