#pragma once
// When the cloud store on this device is new because the old one was lost or kept aside
// as damaged, the accounts whose files the device holds go back into it, so a lost file
// never turns the player's progress into a new player's. The account the current files
// belong to is signed in again on this device.
#include <cstdint>
#include <functional>

#include "platform/cloud/cloud_backend.h"

namespace lx::online {

// `done` hears how many accounts went back (0 when the store is not new or not on this device).
void RestoreDeviceAccounts(cloud::CloudBackend& backend, int64_t now_ms, std::function<void(int)> done);

}  // namespace lx::online
