#pragma once
// The statuses the Basic engine answers and the language's error numbers with their
// texts. A failed call answers a negative status: 0x800A0000 plus the error number
// for the language's own errors, or the failing status itself when a host function
// raised one.

#include <cstdint>
#include <string>

namespace basic
{

// Statuses of the module operations.
inline constexpr int32_t StatusOk = 0;
inline constexpr int32_t StatusPaused = 0x40202;  // paused in the debugger; the module stays alive
inline constexpr int32_t StatusStopped = 0x40203; // ended by a stop request: an ordinary end
inline constexpr int32_t StatusBusy = int32_t(0x800A0000u | 17u); // the module is running on another thread

// Statuses host functions raise (their Basic number is the status itself).
inline constexpr int32_t StatusInvalidArgument = int32_t(0x80070057u);
inline constexpr int32_t StatusTypeMismatch = int32_t(0x80020005u); // a number that does not parse
inline constexpr int32_t StatusHostError = int32_t(0x8007065Bu);    // a host function's own error

// Language error numbers the engine raises.
enum ErrorNumber : int32_t
{
    ErrReturnWithoutGoSub = 3,
    ErrInvalidCall = 5,
    ErrOverflow = 6,
    ErrOutOfMemory = 7,
    ErrSubscript = 9,
    ErrArrayLocked = 10,
    ErrDivisionByZero = 11,
    ErrTypeMismatch = 13,
    ErrTooComplex = 16,
    ErrInterrupted = 18,
    ErrResumeWithoutError = 20,
    ErrOutOfStack = 28,
    ErrNotDefined = 35,
    ErrInternal = 51,
    ErrBadFileNumber = 52,
    ErrFileNotFound = 53,
    ErrBadFileMode = 54,
    ErrFileAlreadyOpen = 55,
    ErrDeviceIo = 57,
    ErrFileAlreadyExists = 58,
    ErrBadRecordLength = 59,
    ErrDiskFull = 61,
    ErrInputPastEnd = 62,
    ErrBadRecordNumber = 63,
    ErrTooManyFiles = 67,
    ErrPermissionDenied = 70,
    ErrPathAccess = 75,
    ErrPathNotFound = 76,
    ErrForNotInitialised = 92,
    ErrInvalidUseOfNull = 94,
    ErrNotSupported = 438,
    ErrArgumentCount = 450,
    ErrVariableUndefined = 500,
    // Compile errors.
    ErrSyntax = 1002,
    ErrExpectedOpenParen = 1005,
    ErrExpectedCloseParen = 1006,
    ErrExpectedIdentifier = 1010,
    ErrExpectedEquals = 1011,
    ErrExpectedTo = 1013,
    ErrExpectedEnd = 1014,
    ErrExpectedThen = 1017,
    ErrExpectedWend = 1018,
    ErrExpectedLoop = 1019,
    ErrExpectedNext = 1020,
    ErrExpectedCase = 1021,
    ErrExpectedExpression = 1023,
    ErrExpectedStatement = 1024,
    ErrExpectedEndOfStatement = 1025,
    ErrExpectedIntegerConstant = 1026,
    ErrIdentifierTooLong = 1030,
    ErrInvalidNumber = 1031,
    ErrInvalidCharacter = 1032,
    ErrUnterminatedString = 1033,
    ErrLoopWithoutDo = 1038,
    ErrInvalidExit = 1039,
    ErrInvalidForVariable = 1040,
    ErrNameRedefined = 1041,
    ErrExpectedConstant = 1045,
    ErrUnexpectedNext = 1055,
    // Compile errors the language names without a number of its own.
    ErrLabelNotDefined = 1101,
    ErrDuplicateLabel = 1102,
    ErrTypeNotDefined = 1103,
    ErrByRefMismatch = 1104,
    ErrNotAnArray = 1105,
    ErrInvalidOutsideProcedure = 1106,
    ErrAssignToConstant = 1107,
};

// The text of a language error number, or of a status a host function raised;
// "Application-defined or object-defined error" for numbers without a text.
std::string ErrorText(int32_t number);

// The negative status a run or a compile answers for an error number.
int32_t StatusForError(int32_t number);

// Raised through the engine when an allocation would break the memory budget or a
// value nests too deep; the engine turns it into the error number it carries.
struct ScriptError
{
    int32_t Number;
};

} // namespace basic
