#pragma once

// The role of every rank but 0: runs the simulations the master hands out. Returns 0, or -1 (said on standard
// error) when the controller or the master cannot be reached, which the whole job has to end on.
int SlaveProcess(const char *controller, int controllerPort);
