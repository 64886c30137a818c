#include "CommandLine.h"
#include "ConfigApp.h"

#include <string>
#include <utility>

ConfigApp theApp;

int main(int argc, char** argv)
{
    std::string file; // none given: the one beside the program
    if (const std::optional<int> answered = AnswerWithoutWindow(argc, argv, file))
        return *answered;
    theApp.SetFile(std::move(file));
    return theApp.Run(argc, argv);
}
