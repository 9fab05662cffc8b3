#ifndef CORVANE_PLUGIN_INTERFACE_H
#define CORVANE_PLUGIN_INTERFACE_H
/*
 * The interface between Corvane and a plug-in library ("PlugIns/<name>.so").
 *
 * A plug-in exports plain C functions under the names of the export types
 * below and receives four pointers from InitControl: the driver block, the
 * interpreter's setup record, the engine's plug-in record and the main view's
 * plug-in record. It reads and writes their fields in place, so every offset and
 * width here is part of the interface: the C++ side pins them with static_assert
 * (platform/core/PlugInInterface.cpp and the records' own headers).
 *
 * The engine and view records are the engine's and the view's own storage of
 * these fields, not copies: a plug-in setting PlugInBusy holds the end of the run
 * at once. Strings and the menu bar are reached through host functions held in
 * the records; the host copies every string it is given during the call.
 *
 * This header is C: plug-ins may be written in C or C++.
 */

#include <stdint.h>

#ifdef __cplusplus
#define CV_PLUGIN_DEFAULT(v) = v
extern "C" {
#else
#define CV_PLUGIN_DEFAULT(v)
#endif

/* ------------------------------------------------------------------------ */
/* The driver block and the interpreter's setup record                        */
/* ------------------------------------------------------------------------ */
/* Their layouts are pinned in platform/core/DriverBlock.h and
 * interpreter/InterpSetup.h; C plug-ins reach the fields they use by these
 * offsets (bytes from the start of the record). */
typedef struct DriverBlock DriverBlock;
typedef struct InterpSetup InterpSetup;

#define CV_DRIVERBLOCK_SIZE 167384u
#define CV_DB_AXES 0x28050u           /* 7 axis records, CV_DB_AXIS_SIZE bytes each */
#define CV_DB_AXIS_SIZE 96u
#define CV_DB_AXIS_DIRECTION 0x28u    /* int32: 0 positive, else negative */
#define CV_DB_AXIS_JOG_RATE 0x14u     /* int32: target rate, steps/s x 2048 */
#define CV_DB_AXIS_JOG_STOP 0x22u     /* byte: a jog stop is asked for */
#define CV_DB_AXIS_JOG_ACTIVE 0x24u   /* byte: a jog is asked for / running */
#define CV_DB_AXIS_PROBE_LATCH 0x54u  /* int32: steps where the probe tripped, -9999 none */
#define CV_DB_AXIS_PROBE_STOP 0x58u   /* byte: the jog stops where the probe trips */
#define CV_DB_AXIS_JOG_PROBE_MODE 0x48u /* int32, first axis record only: 2 a jog stops where the
                                           probe presses and every axis latches, 0 off */
#define CV_DB_INPUTS 0x282F0u         /* 53 input records, CV_DB_INPUT_SIZE bytes each */
#define CV_DB_INPUT_SIZE 16u
#define CV_DB_INPUT_ACTIVE 0x0u       /* byte: the input is enabled */
#define CV_DB_INPUT_STATE 0x8u        /* byte: 1 while asserted */
#define CV_DB_INPUT_PROBE 22          /* index of the probe input */
#define CV_DB_OUTPUTS 0x28640u        /* 30 output records, CV_DB_OUTPUT_SIZE bytes each */
#define CV_DB_OUTPUT_SIZE 5u
#define CV_DB_OUTPUT_ACTIVATE 0x4u    /* byte: 1 asks for the output on */
#define CV_DB_DWELL_COUNT 0x28A4Cu    /* int32: the engine waits while not 0 */
#define CV_DB_CURRENT_UNITS 0x28A50u  /* int32 */
#define CV_DB_RUN_STATE 0x28A5Cu      /* int32: 0 idle, 1 running, 2 paused */
#define CV_DB_CURRENT_LINE 0x28A64u   /* int32 */
#define CV_DB_EMERGENCY 0x289DFu      /* byte: 1 while the machine is in its emergency state */
#define CV_DB_KERNEL_HZ 0x28C98u      /* int32: the kernel frequency in force, steps a second */

#define CV_SETUP_SIZE 133040u
#define CV_SETUP_POS_X 0x408u         /* doubles X, Y, Z: program coordinates */
#define CV_SETUP_POS_A 0x8u           /* doubles A, B, C, each 24 bytes apart */
#define CV_SETUP_SHIFT_A 0x0u         /* doubles A, B, C: axis offsets, each 24 bytes apart */
#define CV_SETUP_SHIFT_X 0x80u        /* doubles X, Y, Z: axis offsets */
#define CV_SETUP_UNITS 0x490u         /* int32: 1 inch, 0 millimetre */
#define CV_SETUP_INCREMENTAL 0x470u   /* int32: 1 G91 (incremental), 0 G90 */

/* ------------------------------------------------------------------------ */
/* The engine's plug-in record (what InitControl's third pointer points at)  */
/* ------------------------------------------------------------------------ */
/* Message box flags and answers, as the host's boxes take and give them. */
#define CV_MB_OK 0x0u
#define CV_MB_OKCANCEL 0x1u
#define CV_MB_YESNO 0x4u
/* With CV_MB_YESNO: No answers Enter, Space and Esc (a question whose Yes moves the machine). */
#define CV_MB_DEFBUTTON2 0x100u
#define CV_ID_OK 1
#define CV_ID_CANCEL 2
#define CV_ID_YES 6
#define CV_ID_NO 7

/* One of the engine's 65 Modbus transfers: slots 0 to 63 are the transfers of
   "ModBus.cfg", which the Modbus poll runs while "ModPlug" is 1; slot 64 is the plug-ins'
   one-shot write. Reads fill Data, writes send it. Every number is one aligned value that
   the poll's thread reads and writes whole: write each one whole. A plug-in fills slot 64
   (function CV_MODBUS_OUTPUT_HOLDING or CV_MODBUS_OUTPUT_COILS, slave, address, count,
   refresh, Data) and sets Enabled last; a register write runs once and clears Enabled. */
#define CV_MODBUS_SLOTS 65
#define CV_MODBUS_CONFIGURED_SLOTS 64
#define CV_MODBUS_PLUGIN_SLOT 64
#define CV_MODBUS_DATA_WORDS 128
#define CV_MODBUS_INPUT_REG 0      /* read input registers (Modbus function 4) */
#define CV_MODBUS_INPUT_HOLDING 1  /* read holding registers (3) */
#define CV_MODBUS_INPUT_COILS 2    /* read coils (1), one word 0/1 per coil */
#define CV_MODBUS_INPUT_DISCRETE 3 /* read discrete inputs (2), one word 0/1 per input */
#define CV_MODBUS_OUTPUT_HOLDING 4 /* write one register (6) for a count below 2, else several (16) */
#define CV_MODBUS_OUTPUT_COILS 5   /* force one coil (5) for a count below 2, else several (15) */
#define CV_MODBUS_NOT_RUN 255      /* Result of a transfer that has not run since loading */

typedef struct ModbusSlot
{
    uint16_t Data[CV_MODBUS_DATA_WORDS]; /* register values, or one word 0/1 per bit */
    char Comment[80];                    /* ended by a zero byte, at most 79 characters */
    uint8_t Enabled;                     /* nonzero: the transfer runs */
    uint8_t Reserved337[3];
    int32_t Address;     /* first register, coil or input */
    int32_t Count;       /* registers or bits, 1 to 128 */
    int32_t Function;    /* CV_MODBUS_INPUT_REG .. CV_MODBUS_OUTPUT_COILS */
    int32_t PortAddress; /* the table's "Port/Address", 1 to 10; kept, not used by the poll */
    int32_t Slave;       /* Modbus slave address */
    int32_t Refresh;     /* period in ms: the transfer runs every Refresh / 25 + 1 ticks of 25 ms */
    int32_t Ticks;       /* poll ticks since the transfer last ran */
    int32_t Result;      /* its last result (0 no error), CV_MODBUS_NOT_RUN before the first */
    char Status[40];     /* the result as the operator reads it, ended by a zero byte */
} ModbusSlot;

/* The wait-mask bit the engine holds while a probe move (G31) runs. */
#define CV_WAIT_PROBE_MOVE_BIT 54

/* How the last probe move ended (PlugInEngineRecord.ProbeMoveEnd). The engine sets it when a
   probe move ends; a plug-in may set it to CV_PROBE_END_NONE before it hands over a G31, to
   tell that move's end from an earlier one. Only a touch writes a line to the digitise file. */
#define CV_PROBE_END_NONE 0             /* none has ended since it was last set to this */
#define CV_PROBE_END_TOUCH 1            /* the probe touched: the point is where it did */
#define CV_PROBE_END_NO_TOUCH 2         /* it came to its end point without a touch */
#define CV_PROBE_END_SOFT_LIMIT 3       /* a soft limit held it short of its end point */
#define CV_PROBE_END_STOPPED 4          /* Stop (or Feed Hold of a program) ended it */
#define CV_PROBE_END_EMERGENCY 5        /* the machine went into its emergency state while it ran */
#define CV_PROBE_END_PRESSED_AT_START 6 /* the probe was pressed as it began: it did not move */
#define CV_PROBE_END_NOT_MOVED 7        /* nothing to move: at its end point already, or no speed */
#define CV_PROBE_END_WAIT_TAKEN 8       /* its wait was taken away while it ran (Resume, a plug-in) */
#define CV_PROBE_END_COUNT 9

/* What became of the digitise file (PlugInEngineRecord.HostDigitiseFault): the engine keeps it
   from an open that failed, or a write or close that failed, until the next digitise file
   opens. A write or close that failed also closes the file and stops the job under way. */
#define CV_DIGITISE_FILE_SOUND 0       /* nothing failed since the last one opened */
#define CV_DIGITISE_FILE_NOT_CREATED 1 /* the last one asked for could not be created */
#define CV_DIGITISE_FILE_NOT_WRITTEN 2 /* a point, or the close, did not reach it */

/* Where the last digitise file stands for a job that has ended (HostDigitiseFile). */
#define CV_DIGITISE_AT_NAME 0  /* at the path it was made at: its lines are there to read */
#define CV_DIGITISE_AT_MOVED 1 /* it, or a folder above it, was renamed: its lines are where it went */
#define CV_DIGITISE_AT_NONE 2  /* nothing to read: none made, deleted, a device, or the disk refused it */

/* Status notes (HostSetStatusNote): the host takes the text off the status line once what
   it reports is over, unless a newer text has replaced it. */
#define CV_NOTE_WHILE_STILL 1         /* until an axis moves from where it stands now */
#define CV_NOTE_WHILE_PROBE_PRESSED 2 /* while the probe input is pressed */
#define CV_NOTE_WHILE_CYCLE_HELD 3    /* while a plug-in holds the cycle (its cycle request stands) */

    typedef struct PlugInEngineRecord
    {
        /* Bit n set: the engine feeds no G-code until the bit is cleared. */
        uint64_t WaitMask CV_PLUGIN_DEFAULT(0);
        double FeedRate CV_PLUGIN_DEFAULT(0.1); /* units per second */
        double ProbeBallDiameter CV_PLUGIN_DEFAULT(0.0);
        /* The status line; the text is copied. */
        void (*HostSetStatus)(const char* text) CV_PLUGIN_DEFAULT(nullptr);
        /* Runs one G-code line as the MDI line does; 0 when it was taken. */
        int (*HostExecuteLine)(const char* line) CV_PLUGIN_DEFAULT(nullptr);
        /* A modal box (CV_MB_* flags), the answer as CV_ID_*. */
        int (*HostMessageBox)(const char* text, const char* caption, unsigned flags)
            CV_PLUGIN_DEFAULT(nullptr);
        /* A plug-in holds the end of the run while this is 1. */
        uint8_t PlugInBusy CV_PLUGIN_DEFAULT(0);
        /* The plug-in runs the cycle: Feed Hold sends Notify 8 and only pauses the
           planner; Cycle Start with the request byte set sends Notify 9. */
        uint8_t PlugInCycleControl CV_PLUGIN_DEFAULT(0);
        uint8_t PlugInCycleRequest CV_PLUGIN_DEFAULT(0);
        /* 1 once the tick found no motion pending; plug-ins clear it to wait again. */
        uint8_t EngineIdle CV_PLUGIN_DEFAULT(0);
        /* 1 while a G-code program is loaded. */
        uint8_t FileLoaded CV_PLUGIN_DEFAULT(0);
        /* 1 while the built-in motion driver moves the machine. A plug-in that clears
           it during InitControl offers itself as a motion device. */
        uint8_t BuiltInDriver CV_PLUGIN_DEFAULT(1);
        /* 1 while the engine writes probed points into an open digitise file. */
        uint8_t Digitising CV_PLUGIN_DEFAULT(0);
        /* How the last probe move ended (CV_PROBE_END_*). */
        uint8_t ProbeMoveEnd CV_PLUGIN_DEFAULT(0);
        /* Per axis X, Y, Z, A, B, C. */
        double StepsPerUnit[6] CV_PLUGIN_DEFAULT({});    /* filled by the motor settings */
        double WorkPosition[6] CV_PLUGIN_DEFAULT({});    /* program coordinates */
        double MachinePosition[6] CV_PLUGIN_DEFAULT({}); /* machine coordinates */
        /* The grid step of a digitising scan, kept for the digitise file's readers. */
        double DigitiseGridStep CV_PLUGIN_DEFAULT(0.0);
        /* The Modbus transfers (see ModbusSlot). */
        ModbusSlot ModbusSlots[CV_MODBUS_SLOTS] CV_PLUGIN_DEFAULT({});
        /* 1 asks the Modbus poll to save slots 0 to 63 into "ModBus.cfg" and the
           configuration table; the poll clears it when it has served it. */
        uint8_t ModbusSaveRequest CV_PLUGIN_DEFAULT(0);
        uint8_t PlugInReserved26989[3] CV_PLUGIN_DEFAULT({});
        /* Per motor X, Y, Z, A, B, C and spindle: the most steps per second a motion-device
           plug-in puts out on it, set by the plug-in when it offers itself. The motor tuning
           tops a motor's velocity with it; 0 stands for the kernel frequency. */
        double DeviceStepRate[7] CV_PLUGIN_DEFAULT({});
        /* The status line with a text that lasts while the state lastsWhile (CV_NOTE_*) names;
           an unknown state sets the text as HostSetStatus does. The text is copied. */
        void (*HostSetStatusNote)(const char* text, int lastsWhile) CV_PLUGIN_DEFAULT(nullptr);
        /* What became of the digitise file (CV_DIGITISE_FILE_*). When text is not null and size
           is above 0, the words the operator reads on it (the file and the cause) are copied
           into it, ended by a zero byte and cut to size bytes in all. */
        int (*HostDigitiseFault)(char* text, int size) CV_PLUGIN_DEFAULT(nullptr);
        /* Where the last digitise file stands (CV_DIGITISE_AT_*), for a job that has ended: the
           host closes the file first when it is still open, telling a failure as it does any.
           When path is not null and size is above 0, the path where it stands (where it was
           made, for CV_DIGITISE_AT_NONE) is copied into it as HostDigitiseFault copies its words,
           so that the job counts what the file holds from the file itself. */
        int (*HostDigitiseFile)(char* path, int size) CV_PLUGIN_DEFAULT(nullptr);
        /* Why the host itself stops the machine, while that stop is under way (its Notify(-1)):
           a file a job writes failed, or a line a sequence handed over was refused (a teach
           file that failed takes none), in the words of the status line with the way on. Empty
           for a stop the operator or a plug-in asked for. Copied as HostDigitiseFault copies its
           words; the result is the length of the words. */
        int (*HostStopCause)(char* text, int size) CV_PLUGIN_DEFAULT(nullptr);
    } PlugInEngineRecord;

/* ------------------------------------------------------------------------ */
/* The main view's plug-in record (InitControl's fourth pointer)              */
/* ------------------------------------------------------------------------ */
/* Menu item states for EnableMenuItem. */
#define CV_MENU_ENABLED 0
#define CV_MENU_GRAYED 1
#define CV_MENU_DISABLED 2

typedef struct PlugInViewRecord
{
    /* The built-in-driver flag is the engine's: PlugInEngineRecord.BuiltInDriver. */
    uint8_t PlugInReserved0[8] CV_PLUGIN_DEFAULT({});
    void* MainFrame CV_PLUGIN_DEFAULT(nullptr);
    void* FlashHostView CV_PLUGIN_DEFAULT(nullptr);
    /* The menu bar. A pop-up is named by its handle (its position on the bar,
       -1 when there is none); items by their position in the pop-up. */
    int (*AppendPopup)(const char* text, const char* const* items, int itemCount, int firstId)
        CV_PLUGIN_DEFAULT(nullptr);
    int (*FindPopup)(const char* text) CV_PLUGIN_DEFAULT(nullptr);
    void (*CheckMenuItem)(int popup, int position, int checked) CV_PLUGIN_DEFAULT(nullptr);
    void (*EnableMenuItem)(int popup, int position, int state) CV_PLUGIN_DEFAULT(nullptr);
} PlugInViewRecord;

/* ------------------------------------------------------------------------ */
/* Host callbacks handed to the plug-in while it loads                        */
/* ------------------------------------------------------------------------ */
typedef void (*PressButtonCallbackFn)(short code);
typedef void (*SetDroCallbackFn)(short number, double value);
typedef double (*GetDroCallbackFn)(short number);
typedef unsigned char (*GetLedCallbackFn)(short code);
typedef void (*SetLedCallbackFn)(short code, unsigned char on);
typedef void (*RunCodeCallbackFn)(const char* text);
typedef int (*ReserveMenuRangeFn)(short count);

/* ------------------------------------------------------------------------ */
/* What a plug-in exports, under exactly these names                          */
/* ------------------------------------------------------------------------ */
typedef unsigned char (*InitControlFn)(DriverBlock*, InterpSetup*, PlugInEngineRecord*, PlugInViewRecord*);
typedef void (*PostInitControlFn)(void);
typedef void (*SetDoButtonFn)(PressButtonCallbackFn);
typedef void (*ConfigFn)(void);
typedef void (*ResetFn)(void);
typedef void (*NotifyFn)(int code);
typedef void (*StopPlugFn)(void);
typedef void (*JogOnFn)(short axis, short direction, double speed);
typedef void (*DoDwellFn)(double length);
typedef void (*JogOffFn)(short axis);
typedef void (*UpdateFn)(void);
typedef void (*ProbeFn)(void);
typedef void (*PurgeFn)(short mask);
typedef void (*HomeFn)(short axis);
typedef void (*SetSetDROFn)(SetDroCallbackFn);
typedef void (*SetGetDROFn)(GetDroCallbackFn);
typedef void (*SetGetMenuRangeFn)(ReserveMenuRangeFn);
typedef void (*SetGetLEDFn)(GetLedCallbackFn);
typedef void (*SetSetLEDFn)(SetLedCallbackFn);
/* The profile path is the plug-in's own copy for the call; the returned display
   name is copied by the host at once. */
typedef const char* (*SetProNameFn)(const char* profilePath);
typedef void (*SetCodeFn)(RunCodeCallbackFn);

/* Menu command ids handed out to plug-ins. */
#define CV_PLUGIN_FIRST_MENU_ID 6000
#define CV_PLUGIN_MENU_ID_END 7000

#ifdef __cplusplus
}
static_assert(sizeof(ModbusSlot) == 412);
static_assert(__builtin_offsetof(ModbusSlot, Data) == 0);
static_assert(__builtin_offsetof(ModbusSlot, Comment) == 256);
static_assert(__builtin_offsetof(ModbusSlot, Enabled) == 336);
static_assert(__builtin_offsetof(ModbusSlot, Reserved337) == 337);
static_assert(__builtin_offsetof(ModbusSlot, Address) == 340);
static_assert(__builtin_offsetof(ModbusSlot, Count) == 344);
static_assert(__builtin_offsetof(ModbusSlot, Function) == 348);
static_assert(__builtin_offsetof(ModbusSlot, PortAddress) == 352);
static_assert(__builtin_offsetof(ModbusSlot, Slave) == 356);
static_assert(__builtin_offsetof(ModbusSlot, Refresh) == 360);
static_assert(__builtin_offsetof(ModbusSlot, Ticks) == 364);
static_assert(__builtin_offsetof(ModbusSlot, Result) == 368);
static_assert(__builtin_offsetof(ModbusSlot, Status) == 372);
static_assert(sizeof(PlugInEngineRecord) == 27080);
static_assert(__builtin_offsetof(PlugInEngineRecord, WaitMask) == 0);
static_assert(__builtin_offsetof(PlugInEngineRecord, FeedRate) == 8);
static_assert(__builtin_offsetof(PlugInEngineRecord, ProbeBallDiameter) == 16);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostSetStatus) == 24);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostExecuteLine) == 32);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostMessageBox) == 40);
static_assert(__builtin_offsetof(PlugInEngineRecord, PlugInBusy) == 48);
static_assert(__builtin_offsetof(PlugInEngineRecord, PlugInCycleControl) == 49);
static_assert(__builtin_offsetof(PlugInEngineRecord, PlugInCycleRequest) == 50);
static_assert(__builtin_offsetof(PlugInEngineRecord, EngineIdle) == 51);
static_assert(__builtin_offsetof(PlugInEngineRecord, FileLoaded) == 52);
static_assert(__builtin_offsetof(PlugInEngineRecord, BuiltInDriver) == 53);
static_assert(__builtin_offsetof(PlugInEngineRecord, Digitising) == 54);
static_assert(__builtin_offsetof(PlugInEngineRecord, ProbeMoveEnd) == 55);
static_assert(__builtin_offsetof(PlugInEngineRecord, StepsPerUnit) == 56);
static_assert(__builtin_offsetof(PlugInEngineRecord, WorkPosition) == 104);
static_assert(__builtin_offsetof(PlugInEngineRecord, MachinePosition) == 152);
static_assert(__builtin_offsetof(PlugInEngineRecord, DigitiseGridStep) == 200);
static_assert(__builtin_offsetof(PlugInEngineRecord, ModbusSlots) == 208);
static_assert(__builtin_offsetof(PlugInEngineRecord, ModbusSaveRequest) == 26988);
static_assert(__builtin_offsetof(PlugInEngineRecord, PlugInReserved26989) == 26989);
static_assert(__builtin_offsetof(PlugInEngineRecord, DeviceStepRate) == 26992);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostSetStatusNote) == 27048);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostDigitiseFault) == 27056);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostDigitiseFile) == 27064);
static_assert(__builtin_offsetof(PlugInEngineRecord, HostStopCause) == 27072);
static_assert(sizeof(PlugInViewRecord) == 56);
static_assert(__builtin_offsetof(PlugInViewRecord, MainFrame) == 8);
static_assert(__builtin_offsetof(PlugInViewRecord, FlashHostView) == 16);
static_assert(__builtin_offsetof(PlugInViewRecord, AppendPopup) == 24);
static_assert(__builtin_offsetof(PlugInViewRecord, FindPopup) == 32);
static_assert(__builtin_offsetof(PlugInViewRecord, CheckMenuItem) == 40);
static_assert(__builtin_offsetof(PlugInViewRecord, EnableMenuItem) == 48);
#endif

#undef CV_PLUGIN_DEFAULT
#endif
