#pragma once

#include "RemoteSaver.h"

// The client of the settings service (invalid.velora.Properties1 on the
// system bus): saves the packaged file for a user other than root, who
// may not replace it. polkit decides on each call; the calls wait up to
// 120 s, long enough for a password prompt where the caller allows one.
// Each key is sent once, with its last value. The service's errors become
// the writer's status with its words ("Open ERROR", "Write ERROR", "Save
// ERROR" with the reason and the file); a refusal by polkit is a Save
// ERROR "Not authorized"; without a bus, a service or polkitd the reason
// is "Saving needs the velora-properties service: " and the bus's reason.
// Qt's D-Bus module needs the program's application object: a save made
// before there is one fails with that reason.
class ServiceSaver : public RemoteSaver {
public:
    ServiceSaver();
    ~ServiceSaver() override;
    ServiceSaver(const ServiceSaver&) = delete;
    ServiceSaver& operator=(const ServiceSaver&) = delete;

    // The packaged file's folder, for a user other than root
    // (SavesThroughService).
    bool Takes(int folder) const override;
    const char* Refusal(bool backup, bool attributes) const override;
    bool SaveString(const OptionsSetting& setting, bool& changed, OptionsFileStatus& status) override;
    bool SaveSettings(const std::vector<OptionsSetting>& settings, bool check, bool diff,
                      OptionsFile::SetReport& report, OptionsFileStatus& status) override;

    // Whether polkit may ask the user (a password prompt through an
    // authentication agent) before it answers a call; off: a caller it
    // would ask is refused at once. On until set: the editor's calls allow
    // it; velora-options turns it off where nobody could answer.
    void AllowInteractiveAuthorization(bool allowed) { m_interactive = allowed; }

    // How long a call waits for its answer.
    static constexpr int kTimeoutMilliseconds = 120 * 1000;

private:
    bool m_interactive = true;
};
