#pragma once

#include "records/RecordFields.h"

#include <cstdint>

// One visited page of the browser history, or one tab the browser holds open (on this device
// or, through iCloud, on another of the owner's devices).
class InternetHistory {
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    TORVANE_SLOT_TEXT_FIELD_OF_RECORD(Url, setUrl)
    // "yyyy-MM-dd HH:mm:ss", local time: the visit, or when the tab was last looked at.
    TORVANE_SLOT_TEXT_FIELD_OF_RECORD(LastVisitedDate, setLastVisitedDate)
    TORVANE_SLOT_TEXT_FIELD_OF_RECORD(Title, setTitle)
    TORVANE_VALUE_FIELD_OF_RECORD(std::int32_t, VisitCount, setVisitCount, 0)
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, isChecked, setIsChecked, 0)
    // An open tab: the device that holds it (kThisDevice, or the other device's name as
    // iCloud gives it, "" when it gives none). Absent for a visited page.
    TORVANE_TEXT_FIELD_OF_RECORD(TabDevice, setTabDevice)
    // 1 for a tab of private browsing.
    TORVANE_VALUE_FIELD_OF_RECORD(std::int32_t, isPrivateTab, setIsPrivateTab, 0)

public:
    static constexpr const char* kThisDevice = "this device";

    bool isTab() const { return TabDevice().has_value(); }

    // The title as the history screen and its export show it: a tab's says that it is one,
    // private or not, and where it is open, in brackets before the page's own title
    // ("[Tab · this device] News", "[Private tab · Alice's iPad] Shop"); a visit's is its title.
    OptString ShownTitle() const {
        if (!isTab()) return Title();
        std::string shown = isPrivateTab() ? "[Private tab" : "[Tab";
        if (!TabDevice()->empty()) shown += " · " + *TabDevice();
        shown += "]";
        if (const OptString title = Title(); title && !title->empty()) shown += " " + *title;
        return shown;
    }
};
