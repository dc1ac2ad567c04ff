/*
 * Installs the file-size write limit and the DDE update callback before the application starts.
 */
#include "filesizelimit.h"
#include "kwdll.h"
#include "simulation.h"

int main(int argc, char **argv)
{
    failWritesPastTheFileSizeLimit();
    setDdeUpdateFunction(ddeUpdateCallback);
    return startApplication(argc, argv);
}
