/*
 * Holds one fixed table of tab entries and answers lookups against it: the whole list, the entry
 * for a tag, whether a tag belongs to the icon bar, and whether a tab has anything to show for a
 * scanned record. The icon-bar tabs are exactly the entries that carry a caption, so the table's
 * order and its captions decide the bar. HasRecords combines a deleted count with the entry's own
 * test for existing records; the count comes from the data-type table where that table has one,
 * and from the entry's own accessor otherwise.
 */
#include "ui/UiTabs.h"

#include "app/DataTypes.h"
#include "records/BrimleyAppDelegate.h"
#include "ui/ChatScreens.h"
#include "ui/RecordScreens.h"

#include <vector>

namespace {

// Creates the concrete screen under the common ResultsScreen type, so every DataList entry can
// hold a plain function pointer of the one signature UiTab::make expects.
template <class Screen>
ResultsScreen* Make(const ScreenHost& host, QWidget* parent) {
    return new Screen(host, parent);
}

using R = const BrimleyAppDelegate&;

// The entries with a caption come first and give the icon bar its order. Entries left without make
// are the photo, video, dashboard, device, apps, dictionary and accounts screens. Entries left
// without hasExisting show records only through a deleted count. The last two entries also give
// their own deleted-count accessor.
const std::vector<UiTab> kTabs = {
    {TabTag::TabTagSMS, LanguageKey::CommonMessages, "mail-message", "messages", ScreenKind::DataList,
     [](R r) { return !r.SMSContent.empty(); }, nullptr, &Make<SMSViewController>},
    {TabTag::TabTagContacts, LanguageKey::CommonContacts, "x-office-address-book", "contacts",
     ScreenKind::DataList, [](R r) { return !r.ContactContent.empty(); }, nullptr,
     &Make<ContactViewController>},
    {TabTag::TabTagCalls, LanguageKey::CommonCalls, "call-start", "calls", ScreenKind::DataList,
     [](R r) { return !r.CallLogContent.empty(); }, nullptr, &Make<CallLogViewController>},
    {TabTag::TabTagNotes, LanguageKey::CommonNotes, "accessories-text-editor", "notes",
     ScreenKind::DataList, [](R r) { return !r.NotesContent.empty(); }, nullptr, &Make<NoteViewController>},
    {TabTag::TabTagCalendar, LanguageKey::CommonCalendar, "x-office-calendar", "calendar",
     ScreenKind::DataList, [](R r) { return !r.CalendarContent.empty(); }, nullptr,
     &Make<CalendarViewController>},
    {TabTag::TabTagPhotos, LanguageKey::CommonPhotos, "image-x-generic", "photos", ScreenKind::PhotoBrowser,
     [](R r) { return !r.Photos.empty(); }},
    {TabTag::TabTagVideos, LanguageKey::CommonVideos, "video-x-generic", "videos", ScreenKind::VideoBrowser,
     [](R r) { return !r.Videos.empty(); }},
    {TabTag::TabTagInternet, LanguageKey::CommonSafari, "web-browser", "safari", ScreenKind::DataList,
     [](R r) { return !r.InternetContent.empty(); }, nullptr, &Make<InternetHistoryViewController>},
    {TabTag::TabTagWhatsApp, LanguageKey::CommonWhatsApp, "user-available", "whatsapp", ScreenKind::DataList,
     [](R r) { return !r.WhatsAppContent.empty(); }, nullptr, &Make<WhatsAppViewController>},
    // The tabs beside the icon bar.
    {TabTag::TabTagDashboard, std::nullopt, "view-grid", "dashboard", ScreenKind::Summary},
    {TabTag::TabTagDeviceInfo, std::nullopt, "phone", "deviceinfo", ScreenKind::DeviceDetails},
    {TabTag::TabTagApps, std::nullopt, "applications-other", "apps", ScreenKind::Applications,
     [](R r) { return !r.ApplicationContent.empty(); }},
    {TabTag::TabTagDictionary, std::nullopt, "accessories-dictionary", "dictionary", ScreenKind::UserDictionary,
     [](R r) { return !r.UserDictContent.empty() || !r.DeletedUserDict.empty(); }},
    {TabTag::TabTagAccounts, std::nullopt, "system-users", "accounts", ScreenKind::Accounts,
     [](R r) { return !r.AccountContent.empty(); }},
    {TabTag::TabTagMap, std::nullopt, "find-location", "maps", ScreenKind::DataList,
     [](R r) { return !r.MapContent.empty() || !r.DeletedMap.empty(); }, nullptr, &Make<MapHistoryViewController>},
    {TabTag::TabTagKeychain, std::nullopt, "dialog-password", "keychain", ScreenKind::DataList,
     [](R r) { return !r.KeychainContent.empty(); }, nullptr, &Make<KeyChainViewController>},
    {TabTag::TabTagSkype, std::nullopt, "internet-telephony", "skype", ScreenKind::DataList, nullptr, nullptr,
     &Make<SkypeViewController>},
    {TabTag::TabTagIMessage, std::nullopt, "mail-send", "imessage", ScreenKind::DataList,
     [](R r) { return !r.iMessageContent.empty(); }, [](R r) { return &r.DeletediMessageCount; },
     &Make<iMessageViewController>},
    {TabTag::TabTagFaceTime, std::nullopt, "camera-video", "facetime", ScreenKind::DataList,
     [](R r) { return !r.faceTimeContent.empty(); }, [](R r) { return &r.DeletedFaceTimeCount; },
     &Make<FaceTimeViewController>},
};

}  // namespace

// Returns the static table itself, so pointers to its entries stay valid for the whole run.
const std::vector<UiTab>& UiTabs() {
    return kTabs;
}

// Linear scan that returns the first entry with this tag. A tag that no entry carries gives null,
// and callers must check for that.
const UiTab* UiTabFor(TabTag tab) {
    for (const UiTab& entry : kTabs)
        if (entry.tab == tab) return &entry;
    return nullptr;
}

// Casts the raw integer to the tag type and searches. An integer that matches no entry gives null,
// in the same way as an unknown tag.
const UiTab* UiTabFor(std::int32_t tag) {
    return UiTabFor(static_cast<TabTag>(tag));
}

// Only the icon-bar entries carry a caption, so the presence of a caption is the test. An unknown
// tag gives false.
bool IsIconBarTab(TabTag tab) {
    const UiTab* entry = UiTabFor(tab);
    return entry && entry->caption.has_value();
}

// The data-type table's deleted count takes precedence. The entry's ownDeletedCount is read only
// when that table has no count for the tab.
bool HasRecords(const UiTab& tab, const BrimleyAppDelegate& record) {
    bool deleted = false;
    if (const DataTypeDescriptor* type = DataTypeOfTab(tab.tab); type && type->deletedCount)
        deleted = (record.*(type->deletedCount)).load() >= 1;
    else if (tab.ownDeletedCount)
        deleted = tab.ownDeletedCount(record)->load() >= 1;
    // Example: a tab whose deleted count is 0 and whose list of existing records is empty gives
    // false. A deleted count of 2 gives true, even when the entry has no hasExisting test.
    return deleted || (tab.hasExisting && tab.hasExisting(record));
}
