#include "records/CallHistory.h"

#include "records/BrimleyAppDelegate.h"
#include "records/CallLog.h"
#include "records/Contact.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

std::string CallTypeText(bool outgoing, bool answered) {
    if (outgoing) return answered ? "Outgoing - Answered" : "Outgoing - Not answered";
    return answered ? "Incoming - Answered" : "Incoming - Missed call";
}

namespace {

// What makes a call a FaceTime call, by store:
//   older `call` table (iOS 4-7)   the row keeps face_time_data; flags bit 4 (0x10)
//   ZCALLRECORD (iOS 8 on)         ZCALLTYPE 8 (video) or 16 (audio)
//   ZCALLRECORD (iOS 10 on)        also ZSERVICE_PROVIDER "com.apple.FaceTime"
constexpr std::int32_t kOlderFaceTimeBit = 0x10;
constexpr std::int32_t kFaceTimeVideo = 8;
constexpr std::int32_t kFaceTimeAudio = 16;
constexpr const char* kFaceTimeProvider = "com.apple.FaceTime";

bool IsFaceTime(const CallFacts& facts) {
    if (!facts.callStore) return facts.faceTimeData || (facts.flags & kOlderFaceTimeBit) != 0;
    return facts.flags == kFaceTimeVideo || facts.flags == kFaceTimeAudio ||
           facts.serviceProvider == OptString(kFaceTimeProvider);
}

// The facts a carved row gives: its type, direction, answer and length.
CallFacts FactsOf(bool callStore, std::int32_t flags, bool originated, std::optional<bool> answered,
                  std::int64_t seconds) {
    CallFacts facts;
    facts.callStore = callStore;
    facts.flags = flags;
    facts.originated = originated;
    facts.answered = answered;
    facts.seconds = seconds;
    return facts;
}

}  // namespace

CallKind KindOfCall(const CallFacts& facts) {
    const bool faceTime = IsFaceTime(facts);
    const bool outgoing = facts.callStore ? facts.originated : (facts.flags & 0x01) != 0;
    if (faceTime) {
        // An incoming FaceTime call that its row marks as not answered (the store's ZANSWERED,
        // the older table's `answered` of iOS 7) was missed.
        if (!outgoing && facts.answered == false)
            return {"Incoming - Missed FaceTime call", "FaceTime"};
        return {outgoing ? "Outgoing - FaceTime" : "Incoming - FaceTime", "FaceTime"};
    }
    const bool answered = !outgoing && facts.answered ? *facts.answered : facts.seconds > 0;
    return {CallTypeText(outgoing, answered), "Call"};
}

std::int64_t CallSeconds(double duration) {
    if (!(duration > 0)) return 0;
    if (duration < 1) return 1;
    constexpr double kMost = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int64_t>(std::trunc(std::min(duration, kMost)));
}

ContactNamesByNumber::ContactNamesByNumber(const BrimleyAppDelegate& state) {
    const auto live = state.ContactContent.snapshot();
    const auto deleted = state.DeletedContact.snapshot();
    names_.reserve(live.size() + deleted.size());
    byNumber_.reserve(3 * (live.size() + deleted.size()));
    for (const auto* list : {&live, &deleted}) {
        for (const auto& contact : *list) {
            if (!contact) continue;
            const std::size_t position = names_.size();
            names_.push_back(CallHistory::getContactName(*contact));
            for (const OptString& stored :
                 {contact->ContactNo1(), contact->ContactNo2(), contact->ContactNo3()})
                if (stored) byNumber_.try_emplace(*stored, position);
        }
    }
}

std::size_t ContactNamesByNumber::find(const std::string& number) const {
    const auto it = byNumber_.find(number);
    return it == byNumber_.end() ? kNone : it->second;
}

std::string ContactNamesByNumber::nameFor(const OptString& number) const {
    // Every contact starts with an empty first number, so an empty address would take the name
    // of whichever contact comes first: it names nobody.
    if (!number || number->empty()) return {};
    // The first contact that holds the number in either form (kNone is the largest position).
    const std::size_t position =
        std::min(find(*number), find(CallHistory::splittedTelNumber(*number)));
    return position == kNone ? std::string() : names_[position];
}

bool CallHistory::IsEqual(const CallHistory& other) const {
    return SameText(Address(), other.Address()) && SameText(Date(), other.Date());
}

std::string CallHistory::Fullname() const {
    return contact_ ? contact_->FullName().value_or("") : std::string();
}

std::shared_ptr<CallLog> CallHistory::generateCallLogObject(const BrimleyAppDelegate& state) const {
    return generateCallLogObject(state, ContactNamesByNumber(state));
}

std::shared_ptr<CallLog> CallHistory::generateCallLogObject(
    const BrimleyAppDelegate& state, const ContactNamesByNumber& names) const {
    auto log = std::make_shared<CallLog>();
    // Its carver appends it to the deleted-calls list next, so this is its place there.
    log->setSlNo(static_cast<std::int32_t>(state.DeletedCallLog.size() + 1));
    log->setIsChecked(0);
    const OptString address = Address();
    log->setAddress(address);
    log->setLocalTime(Date());
    log->setPhoneNumber(address);
    log->setCallType(convertCallTypeFlagtoCallTypeString());
    log->setContactName(names.nameFor(address));
    log->setCallDuration(static_cast<std::int32_t>(Duration_));
    log->setCallMode(convertCallTypeFlagtoCallModeString());
    return log;
}

std::string CallHistory::getContactNamefromNumber(const OptString& number,
                                                  const BrimleyAppDelegate& state) {
    return ContactNamesByNumber(state).nameFor(number);
}

std::string CallHistory::getContactName(const Contact& contact) {
    for (const OptString& name : {contact.NickName(), contact.FirstName(), contact.LastName()})
        if (name) return *name;
    return {};
}

std::string CallHistory::splittedTelNumber(const std::string& number) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(number);
    if (text.length() < 6) return number;
    text.insert(5, static_cast<char16_t>(0x00A0));
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string CallHistory::convertCallTypeFlagtoCallTypeString() const {
    return KindOfCall(FactsOf(InCallStore_, Flags_, ZOriginated_, ZAnswered_, Duration_)).type;
}

std::string CallHistory::convertCallTypeFlagtoCallModeString() const {
    return KindOfCall(FactsOf(InCallStore_, Flags_, ZOriginated_, ZAnswered_, Duration_)).mode;
}
