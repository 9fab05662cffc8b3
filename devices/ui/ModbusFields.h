#pragma once
// The numbers the Modbus windows take, as the operator types them. A field that still shows
// the value in force is taken as it is; anything typed must be a whole number the field
// takes, or it is refused aloud, naming the field and what it takes, and the window keeps
// what was in force.

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;

namespace modbus_fields
{
// The whole text as one whole number an int holds ("12", " 9600.0 "); nothing for a fraction,
// text, an empty field or a number out of range ("1e300").
std::optional<int> WholeTyped(const QString& text);
// "a whole number from 1 to 32"
QString WholeFromTo(int low, int high);

// The serial line as Zelm takes it: ports 1 to 32, its rates, a receive time-out of 0 to 30 s.
constexpr int PortLow = 1, PortHigh = 32;
constexpr int TimeoutLow = 0, TimeoutHigh = 30000;
bool BaudRateTaken(int rate);
QString BaudRates(); // "one of 1200, 2400, ... or 115200"

// Why a read of the E-stop input cannot be slower, after the limits of the rate's field.
QString EStopRateReason();

// One number field of a window.
struct Field
{
    QLineEdit* Edit;
    QString Name; // as the window labels it
    int* Value;   // in: the value in force; out: the value taken
    QString Limits;
    std::function<bool(int)> Takes;
};
// A field taking the whole numbers low to high.
Field Range(QLineEdit* edit, const QString& name, int* value, int low, int high);

// Takes each field in turn. The first one that holds a value it does not take is refused
// aloud (in a box captioned caption); with keep it shows the value in force again, and it
// gets the focus; the fields after it are not taken. False then.
bool Take(const std::vector<Field>& fields, const QString& caption, bool keep = true);
} // namespace modbus_fields
