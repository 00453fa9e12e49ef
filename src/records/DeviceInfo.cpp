/*
 * Reads version numbers from the device's version text and builds the shown model. It also names
 * the device information CSV file and writes it. LeadingNumber reads each version component.
 * SystemNameOf picks the system's name from kSystemNames, scanned in order, and ModelShown puts
 * that name and the version after the product type's shown name. exportDeviceInfo writes its ten
 * label-value lines in a fixed order and reports the writer's close result and error number.
 */
#include "records/DeviceInfo.h"

#include "common/CsvWriter.h"
#include "common/FileName.h"
#include "records/ProductTypes.h"

#include <charconv>

namespace {

// The leading decimal number of a version component ("3" of "3", "10" of "10b"); 0 when none.
std::int32_t LeadingNumber(std::string_view part) {
    std::int32_t value = 0;
    // from_chars stops at the first non-digit and leaves value unchanged when no digit leads, so
    // "10b" gives 10, while "b" or "" gives 0.
    std::from_chars(part.data(), part.data() + part.size(), value);
    return value;
}

// What the device's system is called by the kind of device and the release it runs, in order:
// the first row that fits names it, else "iOS". iPads' system took a name of its own with 13.
struct SystemName {
    std::string_view productTypePrefix;
    std::int32_t fromMajor;
    const char* shown;
};
constexpr SystemName kSystemNames[] = {
    {"iPad", 13, "iPadOS "},
};

const char* SystemNameOf(std::string_view productType, std::int32_t major) {
    for (const SystemName& name : kSystemNames)
        if (productType.starts_with(name.productTypePrefix) && major >= name.fromMajor) return name.shown;
    return "iOS ";
}

}  // namespace

void DeviceInfo::applyVersionNumbers(const OptString& productVersion) {
    if (!productVersion) return;
    const std::string_view text = *productVersion;
    const auto dot = text.find('.');
    // For "9.3.5" the dot is at 1, so the major is read from "9" and the minor from "3", the text
    // up to the next dot. For "10" there is no dot: substr with npos takes the whole text and only
    // the major is set.
    const std::int32_t major = LeadingNumber(text.substr(0, dot));
    // A result of 0 also means no number was read, so it keeps the earlier major.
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
        shown += SystemNameOf(type, LeadingNumber(version.substr(0, version.find('.'))));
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
    // The room for the name is kMaxFileNameBytes less the nine bytes of the ending, so name and
    // ending together fit. An absent device name is taken as empty.
    return std::string(Utf8Prefix(MakeSafeFileName(DeviceName_.value_or("")),
                                  kMaxFileNameBytes - kEnding.size())) +
           std::string(kEnding);
}
