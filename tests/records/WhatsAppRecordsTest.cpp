/*
 * Checks, through setters and expected answers alone, how a WhatsApp message picks its number and
 * type, answers for its contact and attachment and decides equality, and when two WhatsApp records
 * count as roughly equal and share a message key.
 */
#include "records/WhatsApp.h"
#include "records/WhatsAppMessage.h"

#include <gtest/gtest.h>

TEST(WhatsAppMessage, NumberComesFromTheSenderWhenSentElseTheReceiver) {
    struct Case {
        bool fromMe;
        OptString from, to;
        const char* number;
    } cases[] = {
        {true, "491701234567@s.whatsapp.net", "491609876543@s.whatsapp.net", "491701234567"},
        {false, "491701234567@s.whatsapp.net", "491609876543@s.whatsapp.net", "491609876543"},
        {false, std::nullopt, "a@b@s.whatsapp.net", "a@b"},  // the last "@" counts
        {false, std::nullopt, "@s.whatsapp.net", ""},        // nothing in front of it
        {false, std::nullopt, "491609876543", ""},
        {true, std::nullopt, "491609876543@s.whatsapp.net", ""},
    };
    for (const auto& c : cases) {
        WhatsAppMessage m;
        m.setIsFromMe(c.fromMe);
        m.setZFromJid(c.from);
        m.setZToJid(c.to);
        // The receiver is streamed out so that a failing case in the shared loop can be told
        // apart.
        EXPECT_EQ(m.GetZMessageNumberOrEmpty(), c.number) << c.to.value_or("(absent)");
        EXPECT_EQ(m.Type(), c.fromMe ? "Sent" : "Received");
    }
}

// Without a contact both answers are empty, and an attachment counts as present even when
// default-built.
TEST(WhatsAppMessage, ContactAndAttachmentAnswersWithoutAndWithThem) {
    WhatsAppMessage m;
    EXPECT_EQ(m.ContactFullName(), "");
    EXPECT_EQ(m.ContactPhone(), "");
    EXPECT_FALSE(m.HasAttachment());
    auto contact = std::make_shared<WhatsAppContact>();
    contact->setZPartnerName("Anna");
    contact->setPhone("+491701234567");
    m.setWhatsAppContact(contact);
    m.setWhatsAppMessageAttachment(std::make_shared<WhatsAppMessageAttachment>());
    EXPECT_EQ(m.ContactFullName(), "Anna");
    EXPECT_EQ(m.ContactPhone(), "+491701234567");
    EXPECT_TRUE(m.HasAttachment());
}

TEST(WhatsAppMessage, EqualOnlyWhenAllSixTextsArePresentAndEqual) {
    auto make = [] {
        WhatsAppMessage m;
        m.setZText("hi");
        m.set_zmesssageDate("d");
        m.setZFromJid("a@s.whatsapp.net");
        m.setZToJid("b@s.whatsapp.net");
        m.setZStandZAid("3EB0C1-1");
        m.setZPushName("Anna");
        return m;
    };
    EXPECT_TRUE(make().IsEqual(make()));
    auto other = make();
    other.setZPushName(std::nullopt);
    EXPECT_FALSE(make().IsEqual(other));
    // A message whose push name is absent is not equal even to itself.
    EXPECT_FALSE(other.IsEqual(other));
}

// Two records count as equal only when both dates are present and match to the second, the texts
// match and the partners match, with an absent receiver matching an empty one.
TEST(WhatsApp, RoughlyEqualMeansSameTimeTextAndPartners) {
    WhatsApp a, b;
    EXPECT_FALSE(a.isRoughlyEqual(b));  // absent times equal nothing
    a.setMessageDate("2016-05-01 12:00:00");
    b.setMessageDate("2016-05-01 12:00:00");
    EXPECT_TRUE(a.isRoughlyEqual(b));
    a.setZText("one");
    b.setZText("two");
    EXPECT_FALSE(a.isRoughlyEqual(b));  // two messages of one second
    b.setZText("one");
    EXPECT_TRUE(a.isRoughlyEqual(b));
    EXPECT_EQ(WhatsApp::MessageKey(a), WhatsApp::MessageKey(b));
    b.setFromMsgID("anna@s.whatsapp.net");
    EXPECT_FALSE(a.isRoughlyEqual(b));  // the same words from someone else
    a.setFromMsgID("anna@s.whatsapp.net");
    a.setToMsgID("");
    EXPECT_TRUE(a.isRoughlyEqual(b));  // an absent receiver as an empty one
    b.setToMsgID("ben@s.whatsapp.net");
    EXPECT_FALSE(a.isRoughlyEqual(b));
    EXPECT_NE(WhatsApp::MessageKey(a), WhatsApp::MessageKey(b));
    b.setToMsgID(std::nullopt);
    b.setMessageDate("2016-05-01 12:00:01");
    EXPECT_FALSE(a.isRoughlyEqual(b));
}
