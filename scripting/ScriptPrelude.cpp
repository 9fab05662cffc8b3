/*
 * Turns a fixed table of signal names and numbers into Basic source text, one Const line for each
 * entry. The text is built on the first call and kept, so later calls return a reference to the
 * same string.
 */
#include "scripting/ScriptPrelude.h"

#include <array>
#include <string_view>

namespace scripting
{

namespace
{

struct NamedSignal
{
    // A view owns no characters, so it must point at text that outlives the table; the string
    // literals below do.
    std::string_view Name;
    int Number;
};

// Outputs are indices into the driver block's output table, inputs into its input
// table, each in the table's own order.
constexpr std::array<NamedSignal, 86> Signals = {{
    {"OUTPUT1", 7},    {"OUTPUT2", 8},    {"OUTPUT3", 9},    {"OUTPUT4", 10},   {"OUTPUT5", 11},
    {"OUTPUT6", 12},   {"OUTPUT7", 16},   {"OUTPUT8", 17},   {"OUTPUT9", 18},   {"OUTPUT10", 19},
    {"OUTPUT11", 20},  {"OUTPUT12", 21},  {"OUTPUT13", 22},  {"OUTPUT14", 23},  {"OUTPUT15", 24},
    {"OUTPUT16", 25},  {"OUTPUT17", 26},  {"OUTPUT18", 27},  {"OUTPUT19", 28},  {"OUTPUT20", 29},
    {"DIGTRIGGER", 0}, {"ENABLE1", 1},    {"ENABLE2", 2},    {"ENABLE3", 3},    {"ENABLE4", 4},
    {"ENABLE5", 5},    {"ENABLE6", 6},    {"CHARGE", 13},    {"CHARGE2", 14},   {"CURRENTHILOW", 15},
    {"XPLUS", 0},      {"XMINUS", 1},     {"XHOME", 2},      {"YPLUS", 3},      {"YMINUS", 4},
    {"YHOME", 5},      {"ZPLUS", 6},      {"ZMINUS", 7},     {"ZHOME", 8},      {"APLUS", 9},
    {"AMINUS", 10},    {"AHOME", 11},     {"BPLUS", 12},     {"BMINUS", 13},    {"BHOME", 14},
    {"CPLUS", 15},     {"CMINUS", 16},    {"CHOME", 17},     {"INPUT1", 18},    {"INPUT2", 19},
    {"INPUT3", 20},    {"INPUT4", 21},    {"DIGITIZE", 22},  {"INDEX", 23},     {"LIMITOVER", 24},
    {"EMERGENCY", 25}, {"THCON", 26},     {"THCUP", 27},     {"THCDOWN", 28},   {"OEMTRIG1", 29},
    {"OEMTRIG2", 30},  {"OEMTRIG3", 31},  {"OEMTRIG4", 32},  {"OEMTRIG5", 33},  {"OEMTRIG6", 34},
    {"OEMTRIG7", 35},  {"OEMTRIG8", 36},  {"OEMTRIG9", 37},  {"OEMTRIG10", 38}, {"OEMTRIG11", 39},
    {"OEMTRIG12", 40}, {"OEMTRIG13", 41}, {"OEMTRIG14", 42}, {"OEMTRIG15", 43}, {"TIMING", 44},
    {"JOGXP", 45},     {"JOGXM", 46},     {"JOGYP", 47},     {"JOGYM", 48},     {"JOGZP", 49},
    {"JOGZM", 50},     {"JOGAP", 51},     {"JOGAM", 52},     {"HOMING", 53},    {"PROBING", 54},
    {"START", 55},
}};

} // namespace

const std::string& ScriptPrelude()
{
    // The language runs this initialiser once even if several threads arrive together, and nothing
    // changes the string afterwards, so readers need no lock.
    static const std::string text = []
    {
        std::string s;
        // {"XHOME", 2} becomes "Const XHOME = 2". Numbers repeat between the two tables (OUTPUT1
        // and ZMINUS are both 7), so a constant has meaning only with the kind of signal its
        // method takes.
        for (const NamedSignal& sig : Signals)
            s += "Const " + std::string(sig.Name) + " = " + std::to_string(sig.Number) + "\n";
        return s;
    }();
    return text;
}

} // namespace scripting
