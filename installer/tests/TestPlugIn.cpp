// A stand-in plug-in for the installer's tests: it exports the ten entries Corvane's
// plug-in host requires, under their plain names, and does nothing.

#define PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

PLUGIN_ENTRY unsigned char InitControl(void*, void*, void*, void*)
{
    return 1;
}
PLUGIN_ENTRY void SetDoButton(void (*)(short)) {}
PLUGIN_ENTRY void Config() {}
PLUGIN_ENTRY void Reset() {}
PLUGIN_ENTRY void Update() {}
PLUGIN_ENTRY void SetSetDRO(void (*)(short, double)) {}
PLUGIN_ENTRY void SetGetDRO(double (*)(short)) {}
PLUGIN_ENTRY void SetGetLED(unsigned char (*)(short)) {}
PLUGIN_ENTRY const char* SetProName(const char*)
{
    return "Probe";
}
PLUGIN_ENTRY void SetCode(void (*)(const char*)) {}
// Optional entries a plug-in may add.
PLUGIN_ENTRY void Notify(int) {}
PLUGIN_ENTRY void StopPlug() {}
