#pragma once

#include <string>

// When a save goes through the settings service rather than being made by
// the process itself, and the reasons of a save the service did not make.
// Kept apart from the client's D-Bus code (and free of Qt) so that
// velora-options can ask it before it loads that client. The reasons are
// English, translated by the editor in the context "OptionsFile".

// polkit said no.
extern const char* const kNotAuthorized; // "Not authorized"
// There is no service to ask (no system bus, no polkitd, no client to
// load); why is the bus's own reason.
std::string ServiceNeededReason(const std::string& why);
// Its template, %1 for the bus's reason.
extern const char* const kServiceNeeded;

// Whether a save of a file in the open folder goes through the service:
// this process is not root, and the folder, as the store's trusted walk
// opened it, is the packaged folder (OptionsFile::IsPackagedFolder).
// Everywhere else saves are made here.
bool SavesThroughService(int folder);

// Why the service does not make a save that keeps a copy of the old text
// (backup) or gives the file a mode, an owner or a group (attributes), as
// RemoteSaver::Refusal gives it; nullptr: it makes that save.
const char* ServiceRefusal(bool backup, bool attributes);
