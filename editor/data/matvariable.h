#pragma once

#include <matio.h>

#include <memory>

struct MatVariableFree
{
    void operator()(matvar_t *variable) const { Mat_VarFree(variable); }
};

// A matio variable that frees itself.
using MatVariable = std::unique_ptr<matvar_t, MatVariableFree>;
