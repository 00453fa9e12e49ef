/*
 * Helpers the screens use to prepare stored text for display. Lowering, HTML escaping and date
 * sort keys pass straight through to the shared text and date utilities. ShownCallType swaps a
 * stored call-type string for its caption in the current language.
 */
#include "ui/ScreenText.h"

#include "common/DateTexts.h"
#include "common/HtmlText.h"
#include "common/StringUtils.h"
#include "config/LanguageConfig.h"

namespace ScreenText {

std::string Lower(std::string_view text) {
    return LowerText(text);
}

std::string Html(const OptString& text) {
    return HtmlEscaped(text);
}

std::optional<std::int64_t> DateSortKey(const OptString& text) {
    return LocalDateKey(text);
}

// An absent type stays absent. A stored string that is not in the table, or whose language text is
// missing, is shown as stored.
OptString ShownCallType(const OptString& type) {
    if (!type) return type;
    static constexpr struct {
        std::string_view stored;
        LanguageKey key;
    } kTypes[] = {
        {"Incoming - Answered", LanguageKey::CallTypeIncomingAnswered},
        {"Incoming - Missed call", LanguageKey::CallTypeIncomingMissed},
        {"Outgoing - Answered", LanguageKey::CallTypeOutgoingAnswered},
        {"Outgoing - Not answered", LanguageKey::CallTypeOutgoingNotAnswered},
        {"Incoming - FaceTime", LanguageKey::CallTypeIncomingFaceTime},
        {"Outgoing - FaceTime", LanguageKey::CallTypeOutgoingFaceTime},
        {"Incoming - Missed FaceTime call", LanguageKey::CallTypeMissedFaceTime},
        {"Blocked call", LanguageKey::CallTypeBlocked},
        {"Incoming Call", LanguageKey::CallTypeIncomingCall},
        {"Outgoing Call", LanguageKey::CallTypeOutgoingCall},
        {"Outgoing Cancelled", LanguageKey::CallTypeOutgoingCancelled},
    };
    // Matching is exact and case-sensitive, so "incoming call" finds no entry and comes back
    // unchanged.
    for (const auto& known : kTypes)
        if (*type == known.stored) return LanguageConfig::sharedObject().text(known.key).value_or(*type);
    return type;
}

}  // namespace ScreenText
