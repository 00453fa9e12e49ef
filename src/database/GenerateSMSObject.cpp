#include "database/GenerateSMSObject.h"

#include "database/DAOs.h"
#include "records/Message.h"
#include "records/SMS.h"

#include <string>

namespace {

// The fields of the display record of a carved message.
void Fill(SMS& sms, const Message& message, DAOs& daos) {
    const auto handleId = static_cast<std::int32_t>(message.HandleId());
    sms.setSlNo(0);
    sms.setRowID(-1);
    sms.setHandleID(handleId);

    if (message.Address()) {
        sms.setAddress(message.Address());
    } else {
        OptString handleAddress;
        daos.GetPhoneNumberForID(handleId, handleAddress);
        if (handleAddress && !handleAddress->empty()) {
            sms.setAddress(handleAddress);
        } else {
            const std::int64_t number = daos.state().unKnownCount.fetch_add(1) + 1;
            sms.setAddress("unknown" + std::to_string(number));
        }
    }

    // A listed message's texts are in the spill file already: the display record shares them.
    sms.takeLocalTime(message.DateHeld());
    sms.takeMessage(message.TextHeld());
    sms.setType(DAOs::GetMessageType(0, message.IsFromMe() ? 1 : 0));
    sms.setService(message.Service());
    sms.setGUID(message.Guid());
    sms.setIsChecked(0);
    sms.setIsRecovered(true);
}

}  // namespace

std::shared_ptr<SMS> generateSMSObject(const Message& message, DAOs& daos) {
    auto sms = std::make_shared<SMS>();
    Fill(*sms, message, daos);
    return sms;
}

std::shared_ptr<SMS> generateSMSObject(const Message& message, DAOs& daos, RecordBlocks<SMS>& blocks) {
    auto sms = blocks.make();
    Fill(*sms, message, daos);
    return sms;
}
