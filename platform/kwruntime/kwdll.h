#pragma once

// Exports of the simulator runtime library libkwdll, as the host calls them.

extern "C" {

// Called at every communication point on the thread that runs the model: the
// time, the seven model vectors (entries 0, 5, 1, 6, 2, 4, 3 of the model's
// vector table, in that order) and the stop flag, which the host sets to 1 to
// end the run.
typedef void (*DdeUpdateFunction)(double *time, double *v0, double *v5, double *v1, double *v6, double *v2,
                                  double *v4, double *v3, int *stopFlag);
typedef void (*HandleRequestFunction)(const char *request);
// Writes waiting values into vector entries 0, 5, 1 and 6; 1 when it wrote any.
typedef int (*UpdateParametersFunction)(void *unused, double *v0, double *v5, double *v1, double *v6);

void setDdeUpdateFunction(DdeUpdateFunction callback);
void setHandleRequest(HandleRequestFunction callback);
void setUpdateParametersCB(UpdateParametersFunction callback);

// Runs the whole simulation of the model whose function table is given on the
// calling thread; 0 on success.
int corvaneMainModel(int argc, char **argv, void **functionTable);

void *corvaneGetThreadData(void);
void corvaneSetThreadData(void *threadData);

// typeIx -1 for an unknown name.
void getVariableAllIndex(const char *name, int *typeIx, int *index, int *sign);

void ReceiveAndHandleRequest(int, int, int, int);
}
