#pragma once

// The per-rank log "TimeInfo<rank>.txt" and the process-wide MPI identity it is named after.

extern int procnum;       // this process's MPI rank, -1 until main has asked MPI
extern int numprocesses;  // the job's size

double time_sec(void);
void printTime(const char *message);
// Logs "<operation>: <strerror(errno)>".
void printError(const char *operation);
int FileExists(const char *path);
