#pragma once

// The value of one field of a CSV data line: exactly what QString::toDouble
// gives for the field's bytes decoded as UTF-8, and 0 where that conversion
// fails; `isNumber` says whether it converted. Plain decimal numbers take a
// fast path; everything else (white space beyond ASCII, inf and nan, signs Qt
// alone knows, text) goes through Qt.
double csvFieldValue(const char *begin, const char *end, bool *isNumber);
