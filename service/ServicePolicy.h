#pragma once

// When a save goes through the settings service rather than being made by
// the process itself. Kept apart from the client's D-Bus code (and free of
// Qt) so that velora-options can ask it before it loads that client.

// Whether a save of a file in the open folder goes through the service:
// this process is not root, and the folder, as the store's trusted walk
// opened it, is the packaged folder (OptionsFile::IsPackagedFolder).
// Everywhere else saves are made here.
bool SavesThroughService(int folder);
