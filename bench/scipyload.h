#pragma once

#include <QString>

// scipy.io.loadmat's best time of `repeats` loads of `path` in one Python
// process, in milliseconds; -1 after printing scipy's last error line when
// it refuses the file.
double scipyLoadMilliseconds(const QString &path, int repeats);
