#pragma once

// Reads text as a whole decimal number within [min, max]. Returns 0 and stores it, or -1.
int parseDecimal(const char *text, long min, long max, long *value);
