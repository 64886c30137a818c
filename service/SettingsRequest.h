#pragma once

#include "OptionsEdit.h"

#include <QDBusArgument>
#include <QMetaType>

#include <string>
#include <vector>

namespace service {

// The settings of a SaveSettings call (a(ayayay)) as the service takes
// them: read from the message one at a time, their bytes and their number
// counted, and the read stopped at the first setting past kMaxSettings or
// past kMaxRequest bytes, so that a message of millions of settings costs
// no more than its first few. What was read is kept; refusal says why the
// rest was not.
struct SettingsRequest {
    std::vector<OptionsSetting> settings;
    std::string refusal; // empty: the whole argument was read
};

// The refusals of a request too large, in English (the editor translates
// them in the context "OptionsFile").
extern const char* const kTooLarge; // "The request is larger than 64 KiB"
extern const char* const kTooMany;  // "... more settings than there are known keys"

// The type's form for Qt's D-Bus module (its signature comes from it).
QDBusArgument& operator<<(QDBusArgument& argument, const SettingsRequest& request);
// The counted read; Qt's adaptor calls it before the method is.
const QDBusArgument& operator>>(const QDBusArgument& argument, SettingsRequest& request);

} // namespace service

Q_DECLARE_METATYPE(service::SettingsRequest)
