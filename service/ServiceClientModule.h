#pragma once

// The entry points of the loadable service client (velora-service-client.so,
// installed beside the programs), looked up by name with dlsym: velora-options
// loads it only for a save that goes through the service, so that its other
// commands start without Qt. Plain C names, the only symbols it exports.
class RemoteSaver;

// A new client of the service (ServiceSaver); interactive says whether
// polkit may ask the user before it answers.
using NewServiceSaverFunction = RemoteSaver* (*)(bool interactive);
inline constexpr const char* kNewServiceSaver = "velora_new_service_saver";
// Ends a client made by the function above.
using DeleteServiceSaverFunction = void (*)(RemoteSaver* saver);
inline constexpr const char* kDeleteServiceSaver = "velora_delete_service_saver";

// The module's file name.
inline constexpr const char* kServiceClientModule = "velora-service-client.so";
