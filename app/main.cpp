#include "CommandLine.h"
#include "ConfigApp.h"

ConfigApp theApp;

int main(int argc, char** argv)
{
    if (const std::optional<int> answered = AnswerWithoutWindow(argc, argv))
        return *answered;
    return theApp.Run(argc, argv);
}
