#pragma once

#include <matio.h>

#include <memory>

struct MatVariableFree
{
    void operator()(matvar_t *variable) const { Mat_VarFree(variable); }
};

// A matio variable that frees itself.
using MatVariable = std::unique_ptr<matvar_t, MatVariableFree>;

struct MatFileClose
{
    void operator()(mat_t *file) const { Mat_Close(file); }
};

// An open MAT file that closes itself.
using MatFile = std::unique_ptr<mat_t, MatFileClose>;
