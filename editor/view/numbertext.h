#pragma once

#include <QChar>
#include <QString>

// Text of a value that the user edits or copies: fixed-point, up to 15
// significant digits, never an exponent, so it survives the trip through text.
QString formatValue(double value, QChar decimalPoint);
