#pragma once

// The role of every rank but 0: runs the simulations the master hands out.
void SlaveProcess(const char *controller, int controllerPort);
