#pragma once

// The role of rank 0: serves the controller's commands and spreads each batch over the slaves. Returns 0, or -1
// (said on standard error) when the controller cannot be reached, which the whole job has to end on.
int MasterProcess(const char *controller, int controllerPort);
