#pragma once

// Seconds since system start, or -1 when the system does not tell.
long GetTickCount(void);
