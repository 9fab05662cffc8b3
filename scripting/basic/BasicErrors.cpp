/*
 * Turns the engine's error numbers into the two things a caller needs, a readable text and a
 * failing status. Texts come from two constant tables, one for the language's own positive numbers
 * and one for the negative statuses of host functions. Text lookup searches the first table by
 * halves, then walks the second, and falls back to a general text, so it answers something for
 * every number. The status conversion uses no table and packs the number into the low half of a
 * fixed base.
 */
#include "scripting/basic/BasicErrors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace basic
{

namespace
{

// One row of either table; a number and its text stay together, so a row can be added without
// touching any code.
struct ErrorEntry
{
    // Positive for the language's errors; the rows for host statuses hold negative values, as
    // their top bit is set.
    int32_t Number;
    const char* Text;
};

// Sorted by number.
constexpr std::array ErrorTexts = {
    ErrorEntry{3, "Return without GoSub"},
    ErrorEntry{5, "Invalid procedure call or argument"},
    ErrorEntry{6, "Overflow"},
    ErrorEntry{7, "Out of memory"},
    ErrorEntry{9, "Subscript out of range"},
    ErrorEntry{10, "This array is fixed or temporarily locked"},
    ErrorEntry{11, "Division by zero"},
    ErrorEntry{13, "Type mismatch"},
    ErrorEntry{14, "Out of string space"},
    ErrorEntry{16, "Expression too complex"},
    ErrorEntry{17, "Can't perform requested operation"},
    ErrorEntry{18, "User interrupt occurred"},
    ErrorEntry{20, "Resume without error"},
    ErrorEntry{28, "Out of stack space"},
    ErrorEntry{35, "Sub or Function not defined"},
    ErrorEntry{51, "Internal error"},
    ErrorEntry{52, "Bad file name or number"},
    ErrorEntry{53, "File not found"},
    ErrorEntry{54, "Bad file mode"},
    ErrorEntry{55, "File already open"},
    ErrorEntry{57, "Device I/O error"},
    ErrorEntry{58, "File already exists"},
    ErrorEntry{59, "Bad record length"},
    ErrorEntry{61, "Disk full"},
    ErrorEntry{62, "Input past end of file"},
    ErrorEntry{63, "Bad record number"},
    ErrorEntry{67, "Too many files"},
    ErrorEntry{70, "Permission denied"},
    ErrorEntry{75, "Path/File access error"},
    ErrorEntry{76, "Path not found"},
    ErrorEntry{92, "For loop not initialized"},
    ErrorEntry{94, "Invalid use of Null"},
    ErrorEntry{438, "Object doesn't support this property or method"},
    ErrorEntry{449, "Argument not optional"},
    ErrorEntry{450, "Wrong number of arguments or invalid property assignment"},
    ErrorEntry{500, "Variable is undefined"},
    ErrorEntry{1002, "Syntax error"},
    ErrorEntry{1005, "Expected '('"},
    ErrorEntry{1006, "Expected ')'"},
    ErrorEntry{1010, "Expected identifier"},
    ErrorEntry{1011, "Expected '='"},
    ErrorEntry{1013, "Expected 'To'"},
    ErrorEntry{1014, "Expected 'End'"},
    ErrorEntry{1017, "Expected 'Then'"},
    ErrorEntry{1018, "Expected 'Wend'"},
    ErrorEntry{1019, "Expected 'Loop'"},
    ErrorEntry{1020, "Expected 'Next'"},
    ErrorEntry{1021, "Expected 'Case'"},
    ErrorEntry{1023, "Expected expression"},
    ErrorEntry{1024, "Expected statement"},
    ErrorEntry{1025, "Expected end of statement"},
    ErrorEntry{1026, "Expected integer constant"},
    ErrorEntry{1030, "Identifier too long"},
    ErrorEntry{1031, "Invalid number"},
    ErrorEntry{1032, "Invalid character"},
    ErrorEntry{1033, "Unterminated string constant"},
    ErrorEntry{1038, "'loop' without 'do'"},
    ErrorEntry{1039, "Invalid 'exit' statement"},
    ErrorEntry{1040, "Invalid 'for' loop control variable"},
    ErrorEntry{1041, "Name redefined"},
    ErrorEntry{1045, "Expected literal constant"},
    ErrorEntry{1055, "Unexpected 'Next'"},
    ErrorEntry{1101, "Label not defined"},
    ErrorEntry{1102, "Duplicate label"},
    ErrorEntry{1103, "User-defined type not defined"},
    ErrorEntry{1104, "ByRef argument type mismatch"},
    ErrorEntry{1105, "Expected array"},
    ErrorEntry{1106, "Invalid outside procedure"},
    ErrorEntry{1107, "Assignment to constant not permitted"},
};

// Statuses host functions raise, with the texts the platform gives them.
constexpr std::array StatusTexts = {
    ErrorEntry{StatusInvalidArgument, "The parameter is incorrect."},
    ErrorEntry{StatusTypeMismatch, "Type mismatch."},
    ErrorEntry{int32_t(0x8007000Eu), "Not enough storage is available to complete this operation."},
};

} // namespace

std::string ErrorText(int32_t number)
{
    // The search by halves relies on ascending numbers: a row put out of order may be missed and
    // its error then gets the general text. For 12 it stops at the row of 13, which the equality
    // test below rejects.
    auto it = std::lower_bound(ErrorTexts.begin(), ErrorTexts.end(), number,
                               [](const ErrorEntry& e, int32_t n) { return e.Number < n; });
    if (it != ErrorTexts.end() && it->Number == number) return it->Text;
    // A negative status stops at the first row above without matching, and is found here.
    for (const ErrorEntry& e : StatusTexts)
        if (e.Number == number) return e.Text;
    return "Application-defined or object-defined error";
}

// Error 11 becomes 0x800A000B, which is negative as an int32_t. Error 17 gives the same value as
// StatusBusy, so the status alone does not tell those two apart.
int32_t StatusForError(int32_t number)
{
    if (number < 0) return number; // already a failing status
    // The mask keeps a large number from changing the upper half: 70000 is 0x11170 and gives
    // 0x800A1170.
    return int32_t(0x800A0000u | (uint32_t(number) & 0xFFFFu));
}

} // namespace basic
