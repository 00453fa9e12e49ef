#pragma once

#include <cstdint>

// What a scan covers, as chosen on the home screen. The recovery services are numbered
// differently (ServiceIndex); the two are converted explicitly where they meet.
enum class DataType : std::int32_t {
    DataTypeAll = 0,
    DataTypeSMS = 1,
    DataTypePhotosVideos = 2,
    DataTypeContacts = 3,
    DataTypeCallHistory = 4,
    DataTypeWhatsApp = 5,
    DataTypeNotes = 6,
    DataTypeInternetHistory = 7,
    DataTypeCalendar = 8,
    // Read with another type's files: iMessages are the messages of that service, FaceTime
    // calls the calls of that kind (ScannedWith).
    DataTypeIMessage = 9,
    DataTypeFaceTime = 10,
    DataTypeApplications = 11,
    DataTypeAccounts = 12,
    DataTypeMaps = 13,
    DataTypeDictionary = 14,
    // The keychain of an encrypted backup.
    DataTypeKeychain = 15,
};

constexpr std::int32_t ToCode(DataType t) { return static_cast<std::int32_t>(t); }
// Any code is carried as it is; a code outside 0-15 simply selects no step.
constexpr DataType DataTypeFromCode(std::int32_t code) { return static_cast<DataType>(code); }

// The type whose files and steps read a type's records: the messages for the iMessages, the
// call history for the FaceTime calls, every other type itself.
constexpr DataType ScannedWith(DataType t) {
    switch (t) {
        case DataType::DataTypeIMessage: return DataType::DataTypeSMS;
        case DataType::DataTypeFaceTime: return DataType::DataTypeCallHistory;
        default: return t;
    }
}

// Whether a scan started for `selected` runs the step of data type `step`: every step for
// DataTypeAll, otherwise the steps of the type and of those read with the same files.
constexpr bool RunsStep(DataType selected, DataType step) {
    return selected == DataType::DataTypeAll || ScannedWith(selected) == ScannedWith(step);
}

// Carries the chosen data type from the home screen to the scan worker and the run controller.
class dataTypeHolder {
public:
    dataTypeHolder() = default;
    explicit dataTypeHolder(DataType t) : dataType_(t) {}
    DataType dataType() const { return dataType_; }
    void setDataType(DataType t) { dataType_ = t; }

private:
    DataType dataType_ = DataType::DataTypeAll;
};
