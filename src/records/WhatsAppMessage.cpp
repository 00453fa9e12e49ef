/*
 * Builds a WhatsApp message's display texts from its partner record and its addresses, and
 * compares two messages field by field.
 */
#include "records/WhatsAppMessage.h"

std::string WhatsAppMessage::ContactFullName() const {
    return whatsAppContact_ ? whatsAppContact_->ZPartnerName().value_or("") : std::string();
}

std::string WhatsAppMessage::ContactPhone() const {
    return whatsAppContact_ ? whatsAppContact_->Phone().value_or("") : std::string();
}

std::string WhatsAppMessage::GetZMessageNumberOrEmpty() const {
    // A sent message takes its number from the sender's address, a received one from the
    // receiver's.
    const OptString address = IsFromMe_ ? ZFromJid() : ZToJid();
    if (!address) return {};
    const auto at = address->rfind('@');
    // An "@" at the very start leaves no number in front of it.
    if (at == std::string::npos || at == 0) return {};
    return address->substr(0, at);
}

bool WhatsAppMessage::IsEqual(const WhatsAppMessage& other) const {
    // All six fields must match for the two records to count as one message.
    return SameText(ZText(), other.ZText()) && SameText(_zmesssageDate(), other._zmesssageDate()) &&
           SameText(ZFromJid(), other.ZFromJid()) && SameText(ZToJid(), other.ZToJid()) &&
           SameText(ZStandZAid(), other.ZStandZAid()) && SameText(ZPushName(), other.ZPushName());
}
