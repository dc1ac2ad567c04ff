#pragma once

#include "dataset.h"

#include <QString>

// Splits a variable description of a result file, "text [unit|display unit]",
// into its parts. Markers ":#(type=Integer)", ":#(type=Enumeration)" and
// ":#(type=Boolean)" in the unit make `type` Int32; every ":#" marker is
// removed from the unit. `type` is left alone otherwise.
void parseDescription(const QString &description, QString &unit, QString &displayUnit, QString &comment,
                      Dataset::DataType &type);
