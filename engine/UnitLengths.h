#pragma once
// Lengths between the machine's native unit (the setting "Units": 1 inch, 0 millimetre)
// and the unit in force (G20: 1, G21: 0). Both directions convert by 25.4 only when the
// two differ; a unit below 0 is not known yet and converts nothing.
double NativeToCurrent(double value, int nativeUnits, int currentUnits);
double CurrentToNative(double value, int nativeUnits, int currentUnits);
