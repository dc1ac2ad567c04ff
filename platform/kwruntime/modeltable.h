#pragma once

// The function table that a model library hands to the runtime. Entry 7 is
// the host's has-updates callback and entry 9 the model's name; the others
// are what this runtime needs to integrate a model.

enum ModelTableEntry {
    ModelVectorSizes = 0,
    ModelInitialize = 1,
    ModelEvaluate = 2,
    ModelFindVariable = 3,
    ModelExperiment = 4,
    ModelStateInfo = 5,
    ModelHasUpdates = 7,
    ModelName = 9,
    ModelTableSize = 10
};

// The seven model vectors by type index.
enum ModelVector {
    VectorStates = 0,
    VectorDerivatives = 1,
    VectorInputs = 2,
    VectorOutputs = 3,
    VectorAuxiliaries = 4,
    VectorDiscrete = 5,
    VectorParameters = 6,
    ModelVectorCount = 7
};

struct ModelExperimentSettings
{
    double startTime;
    double stopTime;
    double interval;
};

typedef void (*ModelVectorSizesFunction)(int sizes[ModelVectorCount]);
// Sets the parameters and the start states.
typedef void (*ModelInitializeFunction)(double **vectors);
// Works out the derivatives and the auxiliaries from the states and parameters.
typedef void (*ModelEvaluateFunction)(double time, double **vectors);
// 0 and typeIx -1 for an unknown name.
typedef int (*ModelFindVariableFunction)(const char *name, int *typeIx, int *index, int *sign);
typedef void (*ModelExperimentFunction)(ModelExperimentSettings *settings);
typedef int (*ModelHasUpdatesFunction)(void);
// The name, unit and description of state `index`; 0 for a state the model
// does not describe.
typedef int (*ModelStateInfoFunction)(int index, const char **name, const char **unit, const char **description);
