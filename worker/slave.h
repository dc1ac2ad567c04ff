#pragma once

// The role of every rank but 0: runs the simulations the master hands out. Returns 0, or -1 (said on standard
// error) when it cannot join the job: the controller or the master cannot be reached, or its models' watcher
// cannot be started. The whole job has to end then.
int SlaveProcess(const char *controller, int controllerPort);
