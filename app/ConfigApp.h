#pragma once

#include "Application.h"
#include "MessageReporter.h"

// Shows the sheet once; the program ends when it closes.
class ConfigApp : public WinApp {
public:
    bool InitInstance() override;
};

// The options writer's messages as boxes: caption "ERROR", no owner, no
// icon, and why the save failed, with the file, under the message.
OptionsMessageReporter OptionsMessageBoxReporter();
void InstallOptionsMessageBoxes();
