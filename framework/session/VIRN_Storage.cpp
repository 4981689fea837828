#include "framework/session/VIRN_Storage.h"

void RegisterStorageEnum() {
    // The static makes the registration run once, at the first call, however many component
    // classes publish the storage properties. The names stand in the order of the enumerators.
    static const bool registered =
        RegisterEnum<TVIRN_Storage>("TVIRN_Storage", {"storeNone", "storeIniFile", "storeRegistry"});
    (void)registered;
}
