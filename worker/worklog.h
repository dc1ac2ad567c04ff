#pragma once

// The per-rank log "TimeInfo<rank>.txt" and the process-wide MPI identity it is named after.

extern int procnum;       // this process's MPI rank, -1 until main has asked MPI
extern int numprocesses;  // the job's size

double time_sec(void);
void printTime(const char *message);
// Logs "<operation>: <strerror(errno)>".
void printError(const char *operation);
// Logs a failure that ends the job and says it on standard error, where the user who started the job looks.
void printFailure(const char *message);
int FileExists(const char *path);
// Has a signal that ends the process (SIGTERM, SIGINT, SIGHUP: the launcher stopping the job) logged before it
// takes effect. Call once the rank is known.
void logEndingSignals(void);
