/*
 * Checks that ProductTypeName turns the product type a device reports into the name people know it
 * by, and that ProductTypeShown gives that name or, for a type the table lacks, the type itself
 * unchanged. The first test covers iPhones, with both functions and a set of unknown inputs; the
 * second covers iPads and iPods touch with ProductTypeName only.
 */
#include "records/ProductTypes.h"

#include <gtest/gtest.h>

// Each generation of the iPhone, by one or more of the product types its variants report.
TEST(ProductTypes, EveryIPhoneHasTheNamePeopleKnow) {
    // Each row pairs one product type with the exact name expected for it; the row's type is
    // streamed into a failing check so the report shows which row broke.
    const struct {
        const char* type;
        const char* name;
    } cases[] = {
        {"iPhone1,1", "iPhone"},          {"iPhone1,2", "iPhone 3G"},
        {"iPhone2,1", "iPhone 3GS"},      {"iPhone3,3", "iPhone 4"},
        {"iPhone4,1", "iPhone 4S"},       {"iPhone5,2", "iPhone 5"},
        {"iPhone5,4", "iPhone 5c"},       {"iPhone6,1", "iPhone 5s"},
        {"iPhone7,2", "iPhone 6"},        {"iPhone7,1", "iPhone 6 Plus"},
        {"iPhone8,1", "iPhone 6s"},       {"iPhone8,2", "iPhone 6s Plus"},
        {"iPhone8,4", "iPhone SE"},       {"iPhone9,3", "iPhone 7"},
        {"iPhone9,4", "iPhone 7 Plus"},   {"iPhone10,4", "iPhone 8"},
        {"iPhone10,5", "iPhone 8 Plus"},  {"iPhone10,6", "iPhone X"},
        {"iPhone11,2", "iPhone XS"},      {"iPhone11,6", "iPhone XS Max"},
        {"iPhone11,8", "iPhone XR"},      {"iPhone12,1", "iPhone 11"},
        {"iPhone12,3", "iPhone 11 Pro"},  {"iPhone12,5", "iPhone 11 Pro Max"},
        {"iPhone12,8", "iPhone SE (2nd generation)"},
        {"iPhone13,1", "iPhone 12 mini"}, {"iPhone13,4", "iPhone 12 Pro Max"},
        {"iPhone14,5", "iPhone 13"},      {"iPhone14,6", "iPhone SE (3rd generation)"},
        {"iPhone14,7", "iPhone 14"},      {"iPhone15,3", "iPhone 14 Pro Max"},
        {"iPhone15,4", "iPhone 15"},      {"iPhone16,2", "iPhone 15 Pro Max"},
        {"iPhone17,3", "iPhone 16"},      {"iPhone17,5", "iPhone 16e"},
        {"iPhone18,3", "iPhone 17"},      {"iPhone18,4", "iPhone Air"},
        {"iPhone18,5", "iPhone 17e"},
    };
    for (const auto& c : cases) {
        // The result is compared against a std::string built from the row, so a known type must
        // yield exactly that name.
        EXPECT_EQ(ProductTypeName(c.type), std::string(c.name)) << c.type;
        // For a known type the shown text is the same name, with no type or other text added.
        EXPECT_EQ(ProductTypeShown(c.type), c.name) << c.type;
    }
    // What the table does not know stands as the device gave it.
    for (const char* unknown : {"iPad99,5", "iPhone99,1", "", "iPhone8,1 ", "iPod6,1"}) {
        // The unknown list includes an empty type and a known type with a trailing space, so a
        // lookup matches only the exact string and does no trimming.
        EXPECT_FALSE(ProductTypeName(unknown)) << unknown;
        // When the name lookup fails, the shown text is the input as given, byte for byte.
        EXPECT_EQ(ProductTypeShown(unknown), unknown);
    }
}

// The iPads and iPods touch that backups come from too, by one product type of each generation.
TEST(ProductTypes, IPadsAndIPodsHaveTheNamesPeopleKnow) {
    const struct {
        const char* type;
        const char* name;
    } cases[] = {
        {"iPad1,1", "iPad"},
        {"iPad7,5", "iPad (6th generation)"},
        {"iPad13,19", "iPad (10th generation)"},
        {"iPad15,8", "iPad (A16)"},
        {"iPad4,5", "iPad mini 2"},
        {"iPad16,2", "iPad mini (A17 Pro)"},
        {"iPad5,4", "iPad Air 2"},
        {"iPad14,11", "iPad Air 13-inch (M2)"},
        {"iPad8,12", "iPad Pro (12.9-inch) (4th generation)"},
        {"iPad16,3", "iPad Pro 11-inch (M4)"},
        {"iPod1,1", "iPod touch"},
        {"iPod7,1", "iPod touch (6th generation)"},
        {"iPod9,1", "iPod touch (7th generation)"},
    };
    // Only the name lookup is checked here; the fallback for unknown types is covered by the
    // iPhone test.
    for (const auto& c : cases) EXPECT_EQ(ProductTypeName(c.type), std::string(c.name)) << c.type;
}
