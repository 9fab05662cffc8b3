/*
 * Turns typed text into whole numbers, checks them against what each field takes, and words the
 * limits shown with a refusal. Range builds a field whose limit text and test come from the same
 * two bounds, and Take walks a list of such fields, writing accepted numbers through their
 * pointers.
 */
#include "devices/ui/ModbusFields.h"

#include "widgets/SetUpDialog.h"
#include "engine/DeviceHost.h"

#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace modbus_fields
{
namespace
{
constexpr int Rates[] = {1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200};
} // namespace

std::optional<int> WholeTyped(const QString& text)
{
    const std::optional<double> v = corvane::NumberFromText(text);
    // The range is tested before the cast, since casting a double that an int cannot hold is
    // undefined. The test uses the magnitude, so -2147483648 gives nothing too.
    if (!v || *v != std::trunc(*v) || std::fabs(*v) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*v);
}

QString WholeFromTo(int low, int high)
{
    return QString("a whole number from %1 to %2").arg(low).arg(high);
}

bool BaudRateTaken(int rate)
{
    return std::find(std::begin(Rates), std::end(Rates), rate) != std::end(Rates);
}

QString BaudRates()
{
    QString text = "one of ";
    for (size_t i = 0; i < std::size(Rates); ++i)
        text += (i == 0 ? "" : i + 1 == std::size(Rates) ? " or " : ", ") + QString::number(Rates[i]);
    return text;
}

QString EStopRateReason()
{
    return QString(": read less often, one failed read and the read after it cannot both come within the "
                   "%1 ms the machine allows, so an E-stop is read at least every %2 ms")
        .arg(ModbusEStopReadBoundMs)
        .arg(ModbusEStopSlowestPeriodMs);
}

Field Range(QLineEdit* edit, const QString& name, int* value, int low, int high)
{
    return {edit, name, value, WholeFromTo(low, high), [low, high](int v) { return v >= low && v <= high; }};
}

bool Take(const std::vector<Field>& fields, const QString& caption, bool keep)
{
    // Fields accepted before a refused one stay written, so a caller that must store all or
    // nothing passes pointers into copies.
    for (const Field& f : fields)
    {
        const QString inForce = QString::number(*f.Value);
        const QString typed = f.Edit->text();
        if (typed == inForce) continue;
        const std::optional<int> v = WholeTyped(typed);
        if (v && f.Takes(*v))
        {
            *f.Value = *v;
            continue;
        }
        corvane::RefuseTyped(f.Name, typed, f.Limits, keep ? inForce : QString(), caption);
        if (keep) f.Edit->setText(inForce);
        f.Edit->setFocus();
        return false;
    }
    return true;
}
} // namespace modbus_fields
