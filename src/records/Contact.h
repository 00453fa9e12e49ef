#pragma once

#include "records/BaseRecoveryObject.h"
#include "records/CompactText.h"
#include "records/ContactData.h"
#include "records/RecordFields.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One person of the address book: a live row read by the contact queries, or a carved one.
// The live side fills the first group of fields, the carvers the second. The entry lists exist,
// empty, from the start. A scan keeps tens of thousands of people, most of whose texts are
// absent, so each group's own texts are kept in one block (the getters answer copies).
class Contact : public baseRecoveryObject {
public:
    Contact() : ContactNo1_(std::string()) {}

    // When the first number is the empty text, takes the second number unless it is the empty
    // text, else the third unless it is the empty text. An absent number counts as not empty
    // (so an absent second number is taken); an absent or non-empty first number stays.
    void setContactNo1Number();

    // Any text setter of the record as one function type, for tables of fields (the texts kept
    // in a block take their argument by reference, the shared ones by value).
    template <auto Setter>
    static void SetText(Contact& contact, OptString text) {
        (contact.*Setter)(std::move(text));
    }

    // The entry lists: the const getters read them (empty while the contact has none), the
    // others give them to change.
    std::vector<std::shared_ptr<ContactEmailAddress>>& ContactEmailAddresses() {
        return extras_.make().emails;
    }
    const std::vector<std::shared_ptr<ContactEmailAddress>>& ContactEmailAddresses() const {
        return extras_.read().emails;
    }
    std::vector<std::shared_ptr<ContactNumber>>& ContactNumbers() { return extras_.make().numbers; }
    const std::vector<std::shared_ptr<ContactNumber>>& ContactNumbers() const {
        return extras_.read().numbers;
    }
    std::vector<std::shared_ptr<ContactAddress>>& ContactAddresses() { return extras_.make().addresses; }
    const std::vector<std::shared_ptr<ContactAddress>>& ContactAddresses() const {
        return extras_.read().addresses;
    }
    std::vector<std::shared_ptr<ContactHomePage>>& ContactHomePages() { return extras_.make().homePages; }
    const std::vector<std::shared_ptr<ContactHomePage>>& ContactHomePages() const {
        return extras_.read().homePages;
    }

    TORVANE_VALUE_FIELD_OF_RECORD(std::int64_t, handleId, setHandleId, 0)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 0, FullName, setFullName)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 1, ContactNumbersText, setContactNumbersText)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 2, ContactEmailAddresesText,
                                        setContactEmailAddresesText)
    // Row number in the contacts list, from 1.
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, SlNo, setSlNo, 0)
    // Creation time of a live row as display text.
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 3, CreatedDate, setCreatedDate)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 4, Title, setTitle)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(FirstName, setFirstName)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 5, MiddleName, setMiddleName)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(LastName, setLastName)
    // Nickname of a live row; the call-history carvers put a carved call's name here.
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 6, NickName, setNickName)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 7, DisplayName, setDisplayName)
    // Shown as "Home", "Work", "iPhone", "Mobile", "Main" and "Home Fax" numbers.
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(ContactNo2, setContactNo2)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 8, ContactNo3, setContactNo3)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 9, ContactNo4, setContactNo4)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 10, ContactNo5, setContactNo5)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 11, ContactNo6, setContactNo6)
    // Shown as "Home Email", "Work Email" and "Other".
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(EmailAddress1, setEmailAddress1)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(EmailAddress2, setEmailAddress2)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(EmailAddress3, setEmailAddress3)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 12, JobTitle, setJobTitle)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 13, Department, setDepartment)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 14, Organization, setOrganization)
    // Modification time of a live row as display text.
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(rowTexts_, 15, ModifiedDate, setModifiedDate)
    // 1 when ticked for export, 0 otherwise.
    TORVANE_SHARED_VALUE_FIELD_OF_RECORD(std::int32_t, isChecked, setIsChecked, 0)
    const std::optional<std::vector<Bytes>>& ContactProfileImages() const {
        return extras_.read().profileImages;
    }
    void setContactProfileImages(std::optional<std::vector<Bytes>> v) {
        if (v || extras_.held()) extras_.make().profileImages = std::move(v);
    }

    // ---- Carved rows ----
    // The full-text-search row's phone, e-mail and address columns: values separated by blanks.
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 0, C15Phone, setC15Phone)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 1, C16Email, setC16Email)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 2, C17Address, setC17Address)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 3, ImageUri, setImageUri)
    // Display text of the carved creation time, or " ".
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 4, CreationDate, setCreationDate)
    // The carved creation value: seconds since 2001-01-01.
    TORVANE_VALUE_FIELD_OF_RECORD(double, OriginalCreationDate, setOriginalCreationDate, 0.0)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 5, ModificationDate, setModificationDate)
    TORVANE_VALUE_FIELD_OF_RECORD(double, OriginalModificationDate, setOriginalModificationDate,
                                  0.0)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 6, FirstPhonetic, setFirstPhonetic)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 7, MiddlePhonetic, setMiddlePhonetic)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 8, LastPhonetic, setLastPhonetic)
    TORVANE_SHARED_TEXT_FIELD_OF_RECORD(Note, setNote)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 9, Birthday, setBirthday)
    // The carved person row's nickname (a field apart from NickName).
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 10, Nickname, setNickname)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 11, Prefix, setPrefix)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 12, Suffix, setSuffix)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 13, ExternalIdentifier, setExternalIdentifier)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 14, ExternalModificationTag,
                                        setExternalModificationTag)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 15, ExternalUUID, setExternalUUID)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 16, _fullName, set_fullName)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 17, _fullNamePhonetic, set_fullNamePhonetic)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 18, _shortContactItemDescription,
                                        set_shortContactItemDescription)
    TORVANE_PACKED_TEXT_FIELD_OF_RECORD(carvedTexts_, 19, Guid, setGuid)
    const std::optional<Bytes>& _contactProfileBitmapImage() const {
        return extras_.read().bitmapImage;
    }
    void set_contactProfileBitmapImage(std::optional<Bytes> v) {
        if (v || extras_.held()) extras_.make().bitmapImage = std::move(v);
    }

public:
    OptString ContactNo1() const { return ContactNo1_.load(); }
    void setContactNo1(OptString v) { ContactNo1_.store(std::move(v)); }
    template <class Change>
    OptString updateContactNo1(Change change) { return ContactNo1_.update(change); }

private:
    // The empty text from the start (the other numbers start absent).
    SharedRecordText ContactNo1_;
    // The texts of each group above, in the order of their fields.
    CompactTexts<16> rowTexts_;
    CompactTexts<20> carvedTexts_;
    // The entry lists and pictures, which the people read from the address book's own rows
    // lack: made when first changed, so that such a contact keeps one pointer for them.
    struct Extras {
        std::vector<std::shared_ptr<ContactEmailAddress>> emails;
        std::vector<std::shared_ptr<ContactNumber>> numbers;
        std::vector<std::shared_ptr<ContactAddress>> addresses;
        std::vector<std::shared_ptr<ContactHomePage>> homePages;
        std::optional<std::vector<Bytes>> profileImages;
        std::optional<Bytes> bitmapImage;
    };
    // Made once, in one atomic step, whichever thread asks first; a copy of the contact copies
    // them.
    class ExtrasHolder {
    public:
        ExtrasHolder() = default;
        ExtrasHolder(const ExtrasHolder& other) {
            if (const Extras* held = other.extras_.load(std::memory_order_acquire))
                extras_.store(new Extras(*held), std::memory_order_release);
        }
        ExtrasHolder& operator=(const ExtrasHolder& other) {
            if (this != &other) {
                const Extras* held = other.extras_.load(std::memory_order_acquire);
                delete extras_.exchange(held ? new Extras(*held) : nullptr, std::memory_order_acq_rel);
            }
            return *this;
        }
        ~ExtrasHolder() { delete extras_.load(std::memory_order_acquire); }

        bool held() const { return extras_.load(std::memory_order_acquire) != nullptr; }
        const Extras& read() const {
            static const Extras none;
            const Extras* held = extras_.load(std::memory_order_acquire);
            return held ? *held : none;
        }
        Extras& make() {
            if (Extras* held = extras_.load(std::memory_order_acquire)) return *held;
            auto made = std::make_unique<Extras>();
            Extras* expected = nullptr;
            if (extras_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel))
                return *made.release();
            return *expected;
        }

    private:
        std::atomic<Extras*> extras_{nullptr};
    };
    ExtrasHolder extras_;
};
