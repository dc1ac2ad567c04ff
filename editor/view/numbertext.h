#pragma once

#include <QChar>
#include <QString>

// Text of a value that the user edits or copies: fixed-point, never an
// exponent, with the fewest significant digits (at most 17) that read back as
// the very same double, so a value survives the trip through text unchanged.
QString formatValue(double value, QChar decimalPoint);
