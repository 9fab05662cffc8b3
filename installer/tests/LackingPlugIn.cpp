// A library that is no plug-in: of the ten entries Corvane requires it has three, and a
// data symbol that only bears the name of another.

#define PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

PLUGIN_ENTRY unsigned char InitControl(void*, void*, void*, void*)
{
    return 1;
}
PLUGIN_ENTRY void Update() {}
PLUGIN_ENTRY void Reset() {}
extern "C"
{
    __attribute__((visibility("default"))) int Config = 7;
}
