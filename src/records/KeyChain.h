#pragma once

#include "records/RecordFields.h"

#include <cstdint>

// One item of the keychain of an encrypted backup: account, server and protocol, with what
// else the item holds. `kind` is "password", "internet password", "Wi-Fi", "certificate" or
// "key"; `server` names the server of an internet password, the service of a password (for a
// Wi-Fi network, whose name is its account, "AirPort"). An item of a class bound to the phone
// is `locked`: only its kind and class are known. A damaged one names its `problem`. The
// secret is kept for the screen that shows it on request and the export that writes it only
// when asked to; it is never logged.
class KeyChain {
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    TORVANE_TEXT_FIELD_OF_RECORD(acct, setAcct)
    TORVANE_TEXT_FIELD_OF_RECORD(srvr, setSrvr)
    TORVANE_TEXT_FIELD_OF_RECORD(ptcl, setPtcl)
    TORVANE_TEXT_FIELD_OF_RECORD(svce, setSvce)
    TORVANE_TEXT_FIELD_OF_RECORD(kind, setKind)
    TORVANE_TEXT_FIELD_OF_RECORD(labl, setLabl)
    TORVANE_TEXT_FIELD_OF_RECORD(agrp, setAgrp)
    TORVANE_TEXT_FIELD_OF_RECORD(path, setPath)
    TORVANE_TEXT_FIELD_OF_RECORD(port, setPort)
    // Display texts of the creation and modification times.
    TORVANE_TEXT_FIELD_OF_RECORD(cdat, setCdat)
    TORVANE_TEXT_FIELD_OF_RECORD(mdat, setMdat)
    TORVANE_VALUE_FIELD_OF_RECORD(std::uint32_t, protectionClass, setProtectionClass, 0)
    TORVANE_VALUE_FIELD_OF_RECORD(bool, locked, setLocked, false)
    TORVANE_TEXT_FIELD_OF_RECORD(problem, setProblem)
    TORVANE_TEXT_FIELD_OF_RECORD(secret, setSecret)

public:
    // What the screens and the list name the item by: its server, else its service.
    OptString serverOrService() const { return srvr() ? srvr() : svce(); }
};
