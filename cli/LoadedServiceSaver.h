#pragma once

#include "RemoteSaver.h"

// The settings service's client as velora-options uses it: which saves go
// through the service is decided here, without it; the client itself (its
// Qt and D-Bus libraries with it) is loaded from velora-service-client.so
// beside the executable at the first save that does, never otherwise. A
// client that cannot be loaded fails that save as a service that cannot
// be asked does.
class LoadedServiceSaver : public RemoteSaver {
public:
    explicit LoadedServiceSaver(bool interactive) : m_interactive(interactive) {}
    ~LoadedServiceSaver() override;
    LoadedServiceSaver(const LoadedServiceSaver&) = delete;
    LoadedServiceSaver& operator=(const LoadedServiceSaver&) = delete;

    bool Takes(int folder) const override;
    const char* Refusal(bool backup, bool attributes) const override;
    bool SaveString(const OptionsSetting& setting, bool& changed, OptionsFileStatus& status) override;
    bool SaveSettings(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                      OptionsFile::SetReport& report, OptionsFileStatus& status) override;

private:
    // The loaded client, or none with status failed.
    RemoteSaver* Client(OptionsFileStatus& status);

    bool m_interactive;
    RemoteSaver* m_client = nullptr;
    void (*m_delete)(RemoteSaver*) = nullptr;
};
