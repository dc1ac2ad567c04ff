#pragma once

#include <QString>

// Writes a MAT file of `version` (a matio file-version code) whose numeric
// variables are held in every class and stored type the editor reads: d
// (double), dU8 (double stored as uint8; not in MAT 7.3, whose arrays matio
// stores in their class's own type), f (single), i8, u8, i16, u16, i32, flags
// (logical) and the structure s with the fields fi16 (int16) and fd (double).
// MAT 4 holds no classes: there the variables are d, dU8, dI16 and dF (double
// stored as uint8, int16 and single). True when matio wrote them all.
bool writeMatFormsFile(const QString &path, int version, bool compressed = false);
