#include "kwdll.h"
#include "simulation.h"

int main(int argc, char **argv)
{
    setDdeUpdateFunction(ddeUpdateCallback);
    return startApplication(argc, argv);
}
