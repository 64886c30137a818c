#include "ServiceClientModule.h"

#include "ServiceSaver.h"

#include <QCoreApplication>

#include <memory>

namespace {

// The client as the module gives it. velora-options links no Qt, so this
// module is the only part of it that does: the application object that
// Qt's D-Bus module needs is made here, for a program that has none yet,
// and ends with the client.
class ModuleSaver final : public ServiceSaver {
public:
    ModuleSaver()
    {
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char m_name[16] = "velora-options";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) RemoteSaver* velora_new_service_saver(bool interactive)
{
    auto* saver = new ModuleSaver;
    saver->AllowInteractiveAuthorization(interactive);
    return saver;
}

__attribute__((visibility("default"))) void velora_delete_service_saver(RemoteSaver* saver)
{
    delete saver;
}

} // extern "C"
