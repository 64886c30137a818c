#include "SettingsRequest.h"

#include "ServiceNames.h"

#include <QtGlobal>

namespace {

QByteArray Bytes(const std::string& text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string Text(const QByteArray& bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

const char* const service::kTooLarge = QT_TRANSLATE_NOOP("OptionsFile", "The request is larger than 64 KiB");
const char* const service::kTooMany =
    QT_TRANSLATE_NOOP("OptionsFile", "The request holds more settings than there are known keys");

QDBusArgument& service::operator<<(QDBusArgument& argument, const SettingsRequest& request)
{
    argument.beginArray(QMetaType::fromType<Setting>());
    for (const OptionsSetting& s : request.settings)
        argument << Setting{Bytes(s.section), Bytes(s.key), Bytes(s.value)};
    argument.endArray();
    return argument;
}

const QDBusArgument& service::operator>>(const QDBusArgument& argument, SettingsRequest& request)
{
    request = {};
    qsizetype bytes = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        if (request.settings.size() == kMaxSettings) {
            request.refusal = kTooMany;
            break; // the rest is never read
        }
        Setting s;
        argument >> s;
        bytes += s.section.size() + s.key.size() + s.value.size();
        if (bytes > kMaxRequest) {
            request.refusal = kTooLarge;
            break;
        }
        request.settings.push_back({Text(s.section), Text(s.key), Text(s.value)});
    }
    // Also when the read stopped early: the array's reader, which holds the
    // whole message, goes only with its end.
    argument.endArray();
    return argument;
}
