/*
 * Tests for the Contact, ContactNumber and ContactABMultiValue records. They check what a fresh
 * Contact holds, that a copied Contact owns its own lists and pictures, and how
 * setContactNo1Number fills the first number from later ones. They also check that setting a text
 * over an earlier one leaves the other fields alone, how labels lose their brackets, and that rows
 * differing only in label are unequal. Each test builds its own records, so no state is shared
 * between them.
 */
#include "records/Contact.h"
#include "records/ContactData.h"

#include <gtest/gtest.h>

namespace {

// A fresh contact's first number is an empty string rather than absent, while its second and sixth
// numbers and its profile images are absent.
TEST(ContactRecordsTest, ANewContactHasAnEmptyFirstNumberAndEmptyLists) {
    Contact contact;
    EXPECT_EQ(contact.ContactNo1(), "");
    EXPECT_EQ(contact.ContactNo2(), std::nullopt);
    EXPECT_EQ(contact.ContactNo6(), std::nullopt);
    EXPECT_EQ(contact.ContactProfileImages(), std::nullopt);
    contact.ContactNumbers().push_back(std::make_shared<ContactNumber>());
    EXPECT_EQ(contact.ContactNumbers().size(), 1u);
    EXPECT_TRUE(contact.ContactEmailAddresses().empty());
    EXPECT_FALSE(contact.Recovered());
    // A copy owns lists and pictures of its own.
    contact.setContactProfileImages(std::vector<Bytes>{Bytes{1, 2}});
    // The copy is cleared and its images unset, and the original must still hold one number and
    // one image, so the two must not share storage.
    Contact copy = contact;
    copy.ContactNumbers().clear();
    copy.setContactProfileImages(std::nullopt);
    EXPECT_EQ(contact.ContactNumbers().size(), 1u);
    ASSERT_TRUE(contact.ContactProfileImages());
    EXPECT_EQ(contact.ContactProfileImages()->size(), 1u);
    EXPECT_TRUE(copy.ContactNumbers().empty());
    EXPECT_EQ(copy.ContactProfileImages(), std::nullopt);
}

TEST(ContactRecordsTest, FirstNumberIsTakenFromTheNextNonEmptyOne) {
    struct Case {
        OptString no1, no2, no3, expected;
    };
    // For example, "" then "" then "777" gives "777". An absent second number is taken as it
    // stands and ends the walk, and an absent first number is kept rather than replaced.
    const Case cases[] = {
        {"", "555", "777", "555"},
        {"", "", "777", "777"},
        {"", std::nullopt, "777", std::nullopt},  // an absent number counts as not empty
        {"", "", "", ""},
        {"123", "555", "777", "123"},
        {std::nullopt, "555", "777", std::nullopt},
    };
    for (const Case& c : cases) {
        Contact contact;
        contact.setContactNo1(c.no1);
        contact.setContactNo2(c.no2);
        contact.setContactNo3(c.no3);
        // This runs only after all three setters, because it reads the second and third numbers.
        contact.setContactNo1Number();
        EXPECT_EQ(contact.ContactNo1(), c.expected)
            << c.no1.value_or("-") << "/" << c.no2.value_or("-") << "/" << c.no3.value_or("-");
    }
}

// A text set over any earlier one, itself included, is the new one, and the texts kept beside
// it stay as they were: absent and empty, and GUIDs and near misses, told apart.
TEST(ContactRecordsTest, ATextSetOverAnotherIsTheNewOneAndLeavesItsNeighbours) {
    // Seven values, including GUID-shaped ones that differ only in the last character or in letter
    // case, give 49 before-and-after pairs, same-value pairs included.
    const OptString texts[] = {std::nullopt,
                               std::string(),
                               "Anna",
                               "Ann",
                               "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
                               "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FA",
                               "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"};
    for (const OptString& before : texts) {
        for (const OptString& after : texts) {
            Contact contact;
            contact.setNickName("Nick");
            contact.setSuffix("Jr.");
            contact.setMiddleName(before);
            contact.setGuid(before);
            contact.setMiddleName(after);
            contact.setGuid(after);
            const std::string shown = before.value_or("-") + " then " + after.value_or("-");
            EXPECT_EQ(contact.MiddleName(), after) << shown;
            EXPECT_EQ(contact.Guid(), after) << shown;
            EXPECT_EQ(contact.NickName(), "Nick") << shown;
            EXPECT_EQ(contact.Suffix(), "Jr.") << shown;
            // DisplayName is never set in this test and must stay absent throughout.
            EXPECT_EQ(contact.DisplayName(), std::nullopt) << shown;
        }
    }
}

TEST(ContactRecordsTest, LabelsLoseTheAddressBookBrackets) {
    // "_$!<Mobile>!$_" loses its wrapper to become "Mobile", plain text is kept unchanged, and an
    // empty or absent label becomes "Other".
    const std::pair<OptString, const char*> cases[] = {
        {"_$!<Mobile>!$_", "Mobile"},
        {"Holiday home", "Holiday home"},
        {"", "Other"},
        {std::nullopt, "Other"},
    };
    for (const auto& [label, expected] : cases) {
        ContactNumber number;
        number.setLabel(label);
        EXPECT_EQ(number.LabelFormated(), expected);
    }
}

TEST(ContactRecordsTest, MultiValueRowsCompareEveryField) {
    ContactABMultiValue a, b;
    // Both rows get identical values for all six fields through the comma-joined setter calls.
    for (ContactABMultiValue* v : {&a, &b}) {
        v->setRecordId(1), v->setProperty(3), v->setIdentifier(0), v->setLabel(2);
        v->setValue("+49 151 1"), v->setGuid("g");
    }
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.value(), "+49 151 1");
    // Changing only the label, from 2 to 3, is enough to make the rows unequal.
    b.setLabel(3);
    EXPECT_FALSE(a.IsEqual(b));
}

}  // namespace
