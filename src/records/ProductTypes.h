#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names people know their iPhones, iPads and iPods touch by, for the product types the
// devices report ("iPhone8,1" is the iPhone 6s). None for a product type the tables do not list.
std::optional<std::string> ProductTypeName(std::string_view productType);

// The name where the table knows one, else the product type as it stands.
std::string ProductTypeShown(std::string_view productType);

