#include "ServiceNames.h"

#include <QDBusMetaType>

void service::RegisterTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<Setting>();
        qDBusRegisterMetaType<QList<Setting>>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<QMap<QString, QByteArray>>();
        return true;
    }();
    (void)registered;
}
