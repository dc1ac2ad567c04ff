#pragma once

// The role of rank 0: serves the controller's commands and spreads each batch over the slaves.
void MasterProcess(const char *controller, int controllerPort);
