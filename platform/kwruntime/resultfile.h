#pragma once

#include <string>
#include <vector>

// The results of one run in the simulation environment's result-file layout:
// a MAT 4 file with "Aclass", "name", "description", "dataInfo", "data_1" and
// "data_2", stored transposed ("binTrans"), so that each communication point
// is one column of "data_2".
struct ResultVariable
{
    std::string name;
    std::string description;
};

struct ResultFile
{
    // Time comes first; every further variable is a trajectory.
    std::vector<ResultVariable> variables;
    // One value per variable for each communication point, in order.
    std::vector<double> points;
};

// False when the file cannot be written whole; errno tells why. The file at path is then as it was before.
bool writeResultFile(const char *path, const ResultFile &results);
