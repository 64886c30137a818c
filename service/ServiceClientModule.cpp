#include "ServiceClientModule.h"

#include "ServiceSaver.h"

extern "C" {

__attribute__((visibility("default"))) RemoteSaver* velora_new_service_saver(bool interactive)
{
    auto* saver = new ServiceSaver;
    saver->AllowInteractiveAuthorization(interactive);
    return saver;
}

__attribute__((visibility("default"))) void velora_delete_service_saver(RemoteSaver* saver)
{
    delete saver;
}

} // extern "C"
