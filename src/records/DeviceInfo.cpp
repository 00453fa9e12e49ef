#include "records/DeviceInfo.h"

#include "common/CsvWriter.h"
#include "common/FileName.h"
#include "records/ProductTypes.h"

#include <charconv>

namespace {

// The leading decimal number of a version component ("3" of "3", "10" of "10b"); 0 when none.
std::int32_t LeadingNumber(std::string_view part) {
    std::int32_t value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

}  // namespace

void DeviceInfo::applyVersionNumbers(const OptString& productVersion) {
    if (!productVersion) return;
    const std::string_view text = *productVersion;
    const auto dot = text.find('.');
    const std::int32_t major = LeadingNumber(text.substr(0, dot));
    if (major != 0) iOSMajorVersion_ = major;
    if (dot != std::string_view::npos) {
        const auto rest = text.substr(dot + 1);
        iOSMinorVersion_ = LeadingNumber(rest.substr(0, rest.find('.')));
    }
}

std::string DeviceInfo::ModelShown() const {
    const std::string_view type = ProductType_ ? std::string_view(*ProductType_) : std::string_view();
    std::string shown = ProductTypeShown(type);
    if (ProductVersion_ && !ProductVersion_->empty()) {
        if (!shown.empty()) shown += " \xC2\xB7 ";  // a middle dot
        const std::string_view version = *ProductVersion_;
        const bool iPadOS = type.starts_with("iPad") && LeadingNumber(version.substr(0, version.find('.'))) >= 13;
        shown += iPadOS ? "iPadOS " : "iOS ";
        shown += version;
    }
    return shown;
}

bool DeviceInfo::exportDeviceInfo(const std::string& path, CsvWriter::Placement placement, int* error) const {
    CsvWriter writer(path, placement);
    writer.writeLineOfFields({"Device Name", DeviceName_});
    writer.writeLineOfFields({"Serial Number", SerialNumber_});
    writer.writeLineOfFields({"Product Type", ProductType_});
    writer.writeLineOfFields({"Unique DeviceID", UniqueDeviceID_});
    writer.writeLineOfFields({"Product Version", ProductVersion_});
    writer.writeLineOfFields({"Firmware Version", FirmwareVersion_});
    writer.writeLineOfFields({"IMSI", IMSI_});
    writer.writeLineOfFields({"IMEI", IMEI_});
    writer.writeLineOfFields({"ICICD", ICICD_});
    writer.writeLineOfFields({"Model", ModelShown()});
    const bool written = writer.closeFile();
    if (error) *error = writer.error();
    return written;
}

std::string DeviceInfo::InfoFileName() const {
    constexpr std::string_view kEnding = "_info.csv";
    return std::string(Utf8Prefix(MakeSafeFileName(DeviceName_.value_or("")),
                                  kMaxFileNameBytes - kEnding.size())) +
           std::string(kEnding);
}
