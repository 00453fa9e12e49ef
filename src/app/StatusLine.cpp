/*
 * Turns the English texts that the scan and the core produce into the chosen language's words. Two
 * fixed tables pair each known English text with its language key. A lookup matches the whole text
 * exactly and falls back to the English when the language has no text for that key. Status codes
 * choose a frame, and the message is filled into it, translated first where it can be one of the
 * scan's fixed texts.
 */
#include "app/StatusLine.h"

#include "app/DeviceBackup.h"
#include "config/LanguageConfig.h"

#include <string_view>

namespace {

// The fixed texts a scan puts on the status line, with the key of each in the language files.
struct StatusText {
    std::string_view english;
    LanguageKey key;
};
// Matching is by exact, case-sensitive equality, so "CallHistory" and "Call History" are separate
// entries with their own keys, and the trailing space in "Photos & Videos... " is part of what
// must match.
constexpr StatusText kStatusTexts[] = {
    {"Recovering deleted data. Please wait...", LanguageKey::ScanRecoveringDeletedData},
    {"SMS", LanguageKey::ScanNameSMS},
    {"Contacts", LanguageKey::ScanNameContacts},
    {"Call History", LanguageKey::ScanNameCallHistory},
    {"CallHistory", LanguageKey::ScanCountNameCallHistory},
    {"WhatsApp", LanguageKey::ScanNameWhatsApp},
    {"Notes", LanguageKey::ScanNameNotes},
    {"Calendar", LanguageKey::ScanNameCalendar},
    {"Photos & Videos... ", LanguageKey::ScanNamePhotosVideos},
    {"Recovering Photos & Videos...", LanguageKey::ScanRecoveringPhotosVideos},
    {"Recovering Internet History", LanguageKey::ScanRecoveringInternetHistory},
    {"Recovering deleted messages...", LanguageKey::ScanRecoveringDeletedMessages},
    {"Recovering deleted contacts...", LanguageKey::ScanRecoveringDeletedContacts},
    {"Recovering deleted calls...", LanguageKey::ScanRecoveringDeletedCalls},
    {"Recovering deleted WhatsApp messages...", LanguageKey::ScanRecoveringDeletedWhatsApp},
    {"Recovering deleted notes...", LanguageKey::ScanRecoveringDeletedNotes},
    {"Recovering deleted calendar events...", LanguageKey::ScanRecoveringDeletedCalendar},
};

// The fixed texts of the core's alerts, likewise.
constexpr StatusText kAlertTexts[] = {
    {DeviceBackup::kPasscodeQuestion, LanguageKey::AlertBackupPasscode},
    {DeviceBackup::kMissingFilesQuestion, LanguageKey::AlertBackupFilesMissing},
    {DeviceBackup::kBackupFailedMessage, LanguageKey::AlertDeviceBackupFailed},
    {DeviceBackup::kBackupFailedHint, LanguageKey::AlertDeviceBackupFailedHint},
    {"Cancel", LanguageKey::CommonCancel},
    {"Ok", LanguageKey::CommonOK},
    {"Close", LanguageKey::CommonClose},
    {"Yes", LanguageKey::CommonYes},
    {"No", LanguageKey::CommonNo},
};

// The language's text for a known English text; any other text as it is.
template <std::size_t N>
std::string Known(const StatusText (&table)[N], const std::string& english) {
    // A linear search where the first entry whose English equals the text wins, so a repeated
    // English text further down would never be reached.
    for (const StatusText& known : table)
        if (known.english == english)
            return LanguageConfig::sharedObject().text(known.key).value_or(english);
    return english;
}

std::string Said(LanguageKey key, const char* english) {
    return LanguageConfig::sharedObject().text(key).value_or(english);
}

// A frame of the status line ("Retrieving {0}") with the message put in.
std::string Framed(LanguageKey key, const char* english, const std::string& message) {
    return FillPlaceholders(Said(key, english), {message});
}

}  // namespace

std::string ScanStatusText(const std::string& english) { return Known(kStatusTexts, english); }

std::string AlertShownText(const std::string& english) { return Known(kAlertTexts, english); }

// The count is written in decimal and `what` is translated as a status text, so (12, "SMS") fills
// the frame "{0} {1} Retreived" to "12 SMS Retreived" in English.
std::string RetrievedCountText(std::size_t count, const std::string& what) {
    return FillPlaceholders(Said(LanguageKey::ScanRetrievedCount, "{0} {1} Retreived"),
                            {std::to_string(count), ScanStatusText(what)});
}

OptString StatusLineText(std::int32_t code, const std::string& message) {
    switch (code) {
        case 0:
            // Codes 0, 1 and 3 translate the message itself; code 4 puts the message in as it
            // came.
            return Framed(LanguageKey::ScanStatusRetrieving, "Retrieving {0}", ScanStatusText(message));
        case 1:
            return Framed(LanguageKey::ScanStatusRecovering, "Recovering {0}", ScanStatusText(message));
        case 2:
            return Said(LanguageKey::ScanStatusPleaseWait, "Recovering\u2026 please note this may take a few minutes.");
        case 3:
            return ScanStatusText(message);
        case 4:
            return Framed(LanguageKey::ScanStatusError, "Error: {0}", message);
        // Any other code, negative ones included, gives none.
        default:
            return std::nullopt;
    }
}
