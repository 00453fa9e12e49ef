#pragma once

#include <cstdint>

// What the older path reads differently by the backup's iOS major version (0: not known), looked
// up in its table of releases (LegacyRecovery.cpp), where the sequence of routines of each
// release stands beside these.

// How many columns the message table has where the file does not declare them.
std::int64_t LegacyMessageColumnsOf(std::int32_t iOSMajor);
// Whether the call table is the one iOS 5 brought, read as the newer call history.
bool LegacyNewerCallTableOf(std::int32_t iOSMajor);
