/*
 * A plug-in for the host tests, in C as an outside builder may write one. It appends
 * every call it receives to the file named by CORVANE_PLUGIN_LOG, one line each,
 * starting with its display name. What it does beyond recording is chosen when it is
 * built:
 *   DISPLAY_NAME   the name SetProName returns
 *   RESERVE        ids asked for from SetGetMenuRange's callback (while loading)
 *   NO_CONFIG      export no Config
 *   MOTION_DEVICE  clear the built-in-driver flag in InitControl
 *   CRASH_IN_INIT  fault in InitControl (after offering itself as a device)
 * With CORVANE_PLUGIN_MENU set it adds the pop-up "Recorder" to the host's menu bar while it
 * loads, one item for each action below.
 * Menu commands of its own range act on the host, each from a thread of the plug-in:
 *   first+0 status text, PlugInBusy := 1, wait bit 7, DRO 1000 := 12.5 and read back,
 *           LED 1000 on, LED 999 and 1255 on, LED 1000 read back
 *   first+1 the code text in CORVANE_PLUGIN_CODE
 *   first+2 the OEM code 1003
 *   first+3 logs every lent field it reads
 *   first+4 clears the dwell counter
 *   first+5 fills the one-shot Modbus slot 64 with a register write of CORVANE_PLUGIN_MODBUS
 *           ("slave address value") and enables it last; logs word 0 of slot 0
 *   first+6 makes slot 3 a read of holding registers 55 and 56 of slave 1, enabled, and
 *           asks for the table to be saved
 *   first+7 asks the operator from inside its next Update, with the host's box, and logs
 *           "box" before and "box answered N" after
 */
#include "platform/core/PlugInInterface.h"

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef DISPLAY_NAME
#define DISPLAY_NAME "Recorder"
#endif
#ifndef RESERVE
#define RESERVE 10
#endif

static DriverBlock* block;
static InterpSetup* setup;
static PlugInEngineRecord* engine;
static PlugInViewRecord* view;
static PressButtonCallbackFn pressButton;
static SetDroCallbackFn setDro;
static GetDroCallbackFn getDro;
static GetLedCallbackFn getLed;
static SetLedCallbackFn setLed;
static RunCodeCallbackFn runCode;
static ReserveMenuRangeFn reserve;
static int firstId = -1;
static int boxAsked;
static char profilePath[4096];

static void Log(const char* format, ...)
{
    const char* path = getenv("CORVANE_PLUGIN_LOG");
    if (!path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%s ", DISPLAY_NAME);
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

#define FIELD(record, offset, type) (*(type*)((char*)(record) + (offset)))
#define AXIS(n, offset, type) FIELD(block, CV_DB_AXES + (n) * CV_DB_AXIS_SIZE + (offset), type)

static void LogFields(void)
{
    Log("fields run=%d line=%d dwell=%d units=%d dir1=%d latch2=%d probeIn=%d out3=%d", FIELD(block, CV_DB_RUN_STATE, int),
        FIELD(block, CV_DB_CURRENT_LINE, int), FIELD(block, CV_DB_DWELL_COUNT, int),
        FIELD(block, CV_DB_CURRENT_UNITS, int), AXIS(1, CV_DB_AXIS_DIRECTION, int),
        AXIS(2, CV_DB_AXIS_PROBE_LATCH, int),
        FIELD(block, CV_DB_INPUTS + CV_DB_INPUT_PROBE * CV_DB_INPUT_SIZE + CV_DB_INPUT_STATE, unsigned char),
        FIELD(block, CV_DB_OUTPUTS + 3 * CV_DB_OUTPUT_SIZE + CV_DB_OUTPUT_ACTIVATE, unsigned char));
    Log("setup x=%.3f y=%.3f z=%.3f a=%.3f shiftx=%.3f units=%d", FIELD(setup, CV_SETUP_POS_X, double),
        FIELD(setup, CV_SETUP_POS_X + 8, double), FIELD(setup, CV_SETUP_POS_X + 16, double),
        FIELD(setup, CV_SETUP_POS_A, double), FIELD(setup, CV_SETUP_SHIFT_X, double), FIELD(setup, CV_SETUP_UNITS, int));
    Log("engine feed=%.3f ball=%.3f idle=%d loaded=%d steps=%.1f x=%.3f mz=%.3f builtin=%d", engine->FeedRate,
        engine->ProbeBallDiameter, engine->EngineIdle, engine->FileLoaded, engine->StepsPerUnit[0],
        engine->WorkPosition[0], engine->MachinePosition[2], engine->BuiltInDriver);
}

static void* Act(void* arg)
{
    const int what = *(int*)arg;
    switch (what)
    {
    case 0:
        engine->HostSetStatus("Set by a plug-in");
        engine->PlugInBusy = 1;
        engine->WaitMask |= (uint64_t)1 << 7;
        setDro(1000, 12.5);
        Log("dro1000=%.2f", getDro(1000));
        setLed(1000, 1);
        setLed(999, 1);
        setLed(1255, 1);
        Log("led1000=%d", getLed(1000));
        break;
    case 1:
        runCode(getenv("CORVANE_PLUGIN_CODE") ? getenv("CORVANE_PLUGIN_CODE") : "");
        break;
    case 2:
        pressButton(1003);
        break;
    case 3:
        LogFields();
        break;
    case 4:
        FIELD(block, CV_DB_DWELL_COUNT, int) = 0;
        break;
    case 5:
    {
        int slave = 1, address = 0, value = 0;
        const char* write = getenv("CORVANE_PLUGIN_MODBUS");
        if (write) sscanf(write, "%d %d %d", &slave, &address, &value);
        ModbusSlot* slot = &engine->ModbusSlots[CV_MODBUS_PLUGIN_SLOT];
        slot->Function = CV_MODBUS_OUTPUT_HOLDING;
        slot->Count = 1;
        slot->Slave = slave;
        slot->Address = address;
        slot->Refresh = 25;
        slot->Data[0] = (uint16_t)value;
        __atomic_store_n(&slot->Enabled, 1, __ATOMIC_RELEASE);
        Log("modbus slot0=%d", __atomic_load_n(&engine->ModbusSlots[0].Data[0], __ATOMIC_RELAXED));
        break;
    }
    case 6:
    {
        ModbusSlot* slot = &engine->ModbusSlots[3];
        slot->Function = CV_MODBUS_INPUT_HOLDING;
        slot->Count = 2;
        slot->Slave = 1;
        slot->Address = 55;
        slot->Refresh = 100;
        __atomic_store_n(&slot->Enabled, 1, __ATOMIC_RELEASE);
        __atomic_store_n(&engine->ModbusSaveRequest, 1, __ATOMIC_RELEASE);
        break;
    }
    case 7:
        __atomic_store_n(&boxAsked, 1, __ATOMIC_RELEASE);
        break;
    }
    return NULL;
}

EXPORT unsigned char InitControl(DriverBlock* b, InterpSetup* s, PlugInEngineRecord* e, PlugInViewRecord* v)
{
    block = b;
    setup = s;
    engine = e;
    view = v;
    Log("InitControl reserve=%d", firstId);
#ifdef MOTION_DEVICE
    engine->BuiltInDriver = 0;
#endif
    if (getenv("CORVANE_PLUGIN_MENU") && v && v->AppendPopup && firstId >= 0)
    {
        static const char* const items[] = {"Act 0", "Act 1", "Act 2", "Act 3",
                                            "Act 4", "Act 5", "Act 6", "Act 7"};
        v->AppendPopup("Recorder", items, 8, firstId);
    }
#ifdef CRASH_IN_INIT
    *(volatile int*)(uintptr_t)getenv("CORVANE_NO_SUCH_VARIABLE") = 1; /* a fault while loading */
#endif
    return 1;
}

EXPORT void PostInitControl(void) { Log("PostInitControl"); }
EXPORT void SetDoButton(PressButtonCallbackFn f) { pressButton = f; Log("SetDoButton"); }
#ifndef NO_CONFIG
/* Writes a section of its own into the profile file, as plug-ins with their own
   settings store do. */
EXPORT void Config(void)
{
    Log("Config");
    FILE* f = fopen(profilePath, "rb");
    if (!f) return;
    static char text[1 << 20];
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    char* end = strstr(text, "</profile>");
    if (!end) return;
    *end = 0;
    f = fopen(profilePath, "wb");
    if (!f) return;
    fprintf(f, "%s<RecorderConfig><Saved>1</Saved></RecorderConfig>\n</profile>\n", text);
    fclose(f);
}
#endif
EXPORT void Reset(void) { Log("Reset"); }

EXPORT void Notify(int code)
{
    Log("Notify %d", code);
    if (firstId < 0 || code < firstId || code >= firstId + 8) return;
    int what = code - firstId;
    pthread_t thread;
    if (pthread_create(&thread, NULL, Act, &what) == 0) pthread_join(thread, NULL);
}

EXPORT void StopPlug(void) { Log("StopPlug"); }
EXPORT void JogOn(short axis, short direction, double speed) { Log("JogOn %d %d %.4f", axis, direction, speed); }
EXPORT void DoDwell(double length) { Log("DoDwell %.3f", length); }
EXPORT void JogOff(short axis) { Log("JogOff %d", axis); }
EXPORT void Update(void)
{
    Log("Update");
    if (!__atomic_exchange_n(&boxAsked, 0, __ATOMIC_ACQ_REL) || !engine->HostMessageBox) return;
    Log("box");
    const int answer = engine->HostMessageBox("The recorder waits for the operator.", "Recorder", CV_MB_OK);
    Log("box answered %d", answer);
}
EXPORT void Probe(void) { Log("Probe"); }
EXPORT void Purge(short mask) { Log("Purge %d", mask); }
EXPORT void Home(short axis) { Log("Home %d", axis); }
EXPORT void SetSetDRO(SetDroCallbackFn f) { setDro = f; Log("SetSetDRO"); }
EXPORT void SetGetDRO(GetDroCallbackFn f) { getDro = f; Log("SetGetDRO"); }

EXPORT void SetGetMenuRange(ReserveMenuRangeFn f)
{
    reserve = f;
    firstId = reserve(RESERVE);
    Log("SetGetMenuRange %d", firstId);
}

EXPORT void SetGetLED(GetLedCallbackFn f) { getLed = f; Log("SetGetLED"); }
EXPORT void SetSetLED(SetLedCallbackFn f) { setLed = f; Log("SetSetLED"); }

EXPORT const char* SetProName(const char* profile)
{
    Log("SetProName %s", profile);
    snprintf(profilePath, sizeof profilePath, "%s", profile);
    return DISPLAY_NAME;
}

EXPORT void SetCode(RunCodeCallbackFn f) { runCode = f; Log("SetCode"); }
