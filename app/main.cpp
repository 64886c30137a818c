#include "ConfigApp.h"

ConfigApp theApp;

int main(int argc, char** argv)
{
    InstallOptionsMessageBoxes();
    return theApp.Run(argc, argv);
}
