#pragma once

#include "records/RecordFields.h"

#include <cstdint>

// One account of the device (mail, iCloud, a service the phone signs in to); never a secret.
class Account {
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    TORVANE_TEXT_FIELD_OF_RECORD(Username, setUsername)
    TORVANE_TEXT_FIELD_OF_RECORD(PortNumber, setPortNumber)
    TORVANE_TEXT_FIELD_OF_RECORD(ClassName, setClassName)
    TORVANE_TEXT_FIELD_OF_RECORD(Hostname, setHostname)
    // The name the account carries on the phone ("iCloud", "Work"), and when it was added (a
    // display text).
    TORVANE_TEXT_FIELD_OF_RECORD(AccountDescription, setAccountDescription)
    TORVANE_TEXT_FIELD_OF_RECORD(CreatedDate, setCreatedDate)
};
