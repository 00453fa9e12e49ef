/*
 * Checks how XMLParser fills an ApplicationConfig from XML configuration documents and how
 * ApplicationConfig handles the rest of its work. That covers reading and writing the stored
 * language choice, mapping editions to resource names, language-file prefixes and build types, and
 * resolving, parsing and recognising placeholder addresses. Most tests hold a ScopedSettings,
 * whose write and languageChoice give the files that the code under test reads. Each table-driven
 * test builds a fresh ApplicationConfig per row, so one row's settings cannot carry into the next.
 */
#include "ConfigTestSupport.h"
#include "config/ApplicationConfig.h"
#include "config/HttpGet.h"
#include "config/XMLParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// A configuration document and what its settings become, from empty fields.
struct ConfigCase {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    const char* document;
    // std::nullopt means no element set the field. An empty string means an element was there but
    // held no text, as supportUrl in the entity case shows.
    OptString updateUrl;
    OptString supportUrl;
    // Filled from the webManualUrl element, as the second case shows with m1.
    OptString userGuideUrl;
};

// Within one block the first child of a name wins. Later blocks override only the fields they
// hold: u1,s1,m1 then s2 gives u1,s2,m1. A nested block is applied after the block around it, so
// "inner" beats "outer".
TEST(ConfigurationTest, AppliesTheBlocksInDocumentOrder) {
    ScopedSettings settings;
    const ConfigCase cases[] = {
        ConfigCase{"FirstChildOfANameWins",
                   "<configuration><updateUrl>first</updateUrl><updateUrl>second</updateUrl>"
                   "</configuration>",
                   "first", std::nullopt, std::nullopt},
        ConfigCase{"LaterBlockOverridesOnlyWhatItHolds",
                   "<root><configuration><updateUrl>u1</updateUrl><supportUrl>s1</supportUrl>"
                   "<webManualUrl>m1</webManualUrl></configuration>"
                   "<configuration><supportUrl>s2</supportUrl></configuration></root>",
                   "u1", "s2", "m1"},
        ConfigCase{"BlocksAtAnyDepthAndNestedOnesAfterTheirParent",
                   "<a><b><configuration><updateUrl>outer</updateUrl>"
                   "<configuration><updateUrl>inner</updateUrl></configuration>"
                   "</configuration></b></a>",
                   "inner", std::nullopt, std::nullopt},
        ConfigCase{"TextKeptAsItIsWithEntitiesDecoded",
                   "<configuration><updateUrl>  https://a.test/?x=1&amp;y=2\n</updateUrl>"
                   "<supportUrl></supportUrl><webManualUrl>a<b>b</b><![CDATA[<c>]]></webManualUrl>"
                   "</configuration>",
                   "  https://a.test/?x=1&y=2\n", "", "ab<c>"},
        ConfigCase{"OnlyDirectChildrenAndPlainNamesCount",
                   "<configuration xmlns:x=\"urn:x\"><x:updateUrl>prefixed</x:updateUrl>"
                   "<group><supportUrl>deeper</supportUrl></group></configuration>",
                   std::nullopt, std::nullopt, std::nullopt}};
    // A fresh config per case keeps one case's values from showing up in the next.
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationConfig config;
        // True even when no child is recognised, as in the last case, where a prefixed name and a
        // grandchild are both ignored.
        EXPECT_TRUE(XMLParser::applyConfiguration(config, c.document));
        EXPECT_EQ(config.updateUrl, c.updateUrl);
        EXPECT_EQ(config.supportUrl, c.supportUrl);
        EXPECT_EQ(config.userGuideUrl, c.userGuideUrl);
    }
}

// The documents are: an empty one, one with an unclosed element, one that is not XML, one that
// declares an internal entity, and one that names an external DTD. In each, the preset "kept" must
// survive.
TEST(ConfigurationTest, BrokenOrHostileDocumentChangesNothing) {
    ScopedSettings settings;
    for (const char* document :
         {"", "<configuration><updateUrl>x</configuration>", "not xml at all",
          "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY e \"boom\">]>"
          "<configuration><updateUrl>&e;</updateUrl></configuration>",
          "<!DOCTYPE c SYSTEM \"file:///etc/passwd\"><configuration/>"}) {
        ApplicationConfig config;
        config.updateUrl = "kept";
        // The return value is not checked here; only the untouched field is.
        XMLParser::applyConfiguration(config, document);
        EXPECT_EQ(config.updateUrl, "kept") << document;
    }
}

// 400 wrapping elements put the block past the parser's depth limit. The call returns false, and
// no field is set even though the block itself is well formed.
TEST(ConfigurationTest, TooDeepADocumentIsRefused) {
    std::string document;
    for (int i = 0; i < 400; ++i) document += "<a>";
    document += "<configuration><updateUrl>deep</updateUrl></configuration>";
    for (int i = 0; i < 400; ++i) document += "</a>";
    ApplicationConfig config;
    EXPECT_FALSE(XMLParser::applyConfiguration(config, document));
    EXPECT_EQ(config.updateUrl, std::nullopt);
}

// Splitting keeps spaces and empty parts, so "English, Deutsch,,x" gives four entries including "
// Deutsch" and "". The stored choice becomes selectedLanguage, and edition 0 prefixes the file
// name with "TM640R-".
TEST(ConfigurationTest, LanguagesAreSplitAtEveryCommaAndReadTheStoredChoice) {
    ScopedSettings settings;
    settings.write("config/lan.txt", "Deutsch");
    ApplicationConfig config;
    ASSERT_TRUE(XMLParser::applyConfiguration(
        config, "<configuration><languages>English, Deutsch,,x</languages></configuration>"));
    EXPECT_EQ(config.languageArray, (std::vector<std::string>{"English", " Deutsch", "", "x"}));
    EXPECT_EQ(config.selectedLanguage, "Deutsch");
    EXPECT_EQ(config.languageFileName, "TM640R-Deutsch");
}

// Without a languages element, neither field is set and no language-choice file is created.
TEST(ConfigurationTest, WithoutLanguagesTheChoiceIsNotTouched) {
    ScopedSettings settings;
    ApplicationConfig config;
    ASSERT_TRUE(XMLParser::applyConfiguration(config, "<configuration/>"));
    EXPECT_EQ(config.selectedLanguage, std::nullopt);
    EXPECT_EQ(config.languageFileName, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(settings.languageChoice()));
}

TEST(ConfigurationTest, StoredLanguageChoice) {
    ScopedSettings settings;
    {
        // No file, or an empty one: English, stored.
        ApplicationConfig config;
        // With no file, the choice falls back to English and is written back to the file.
        config.setSelectedLanguageFromFile();
        EXPECT_EQ(config.selectedLanguage, "English");
        EXPECT_EQ(config.languageFileName, "TM640R-English");
        EXPECT_EQ(ReadFile(settings.languageChoice()), "English");
        settings.write("config/lan.txt", "");
        // Resetting first makes the second read start from an unset field, so the English result
        // comes from the empty file.
        config.selectedLanguage.reset();
        config.setSelectedLanguageFromFile();
        EXPECT_EQ(config.selectedLanguage, "English");
        EXPECT_EQ(ReadFile(settings.languageChoice()), "English");
    }
    {
        // Read verbatim: a line break stays part of the name.
        settings.write("config/lan.txt", "Deutsch\n");
        ApplicationConfig config;
        config.setSelectedLanguageFromFile();
        // The stored name is used byte for byte, so the trailing newline ends up in the file name.
        EXPECT_EQ(config.languageFileName, "TM640R-Deutsch\n");
    }
    {
        // The static writer stores the choice that the following blocks read back.
        ApplicationConfig::writeSelectedLanguageInFile("Deutsch");
        EXPECT_EQ(ReadFile(settings.languageChoice()), "Deutsch");
        ApplicationConfig config;
        // Edition 2 uses the PB740R prefix.
        config.buildVersion = 2;
        config.setSelectedLanguageFromFile();
        EXPECT_EQ(config.languageFileName, "PB740R-Deutsch");
    }
    {
        // An edition without a language prefix leaves the file name as it was.
        ApplicationConfig config;
        // Edition 5 has no language prefix. selectedLanguage is still read, but languageFileName
        // stays unset.
        config.buildVersion = 5;
        config.setSelectedLanguageFromFile();
        EXPECT_EQ(config.selectedLanguage, "Deutsch");
        EXPECT_EQ(config.languageFileName, std::nullopt);
    }
}

// Editions 0 and 2 have a resource name and a prefix. Edition 1 has neither and gives "unknown"
// and an empty short type.
TEST(ConfigurationTest, EditionsAndProductTypes) {
    struct Row {
        std::int64_t edition;
        OptString resource, prefix;
        const char* full;
        const char* shortType;
    };
    for (const Row& row : {
             Row{0, "TM640RetailApplicationConfiguration", "TM640R", "Retail", "0"},
             Row{2, "PB740RetailApplicationConfiguration", "PB740R", "Retail", "0"},
             Row{1, std::nullopt, std::nullopt, "unknown", ""},
         }) {
        ApplicationConfig config;
        config.buildVersion = row.edition;
        EXPECT_EQ(ApplicationConfig::configurationResourceName(row.edition), row.resource);
        EXPECT_EQ(ApplicationConfig::languageFilePrefix(row.edition), row.prefix);
        EXPECT_EQ(config.getBuildTypeFull(), row.full);
        EXPECT_EQ(config.getBuildType(), row.shortType);
    }
    // Product types 0, 2 and 3 have names; 7 gives std::nullopt.
    EXPECT_EQ(ApplicationConfig::getProductTypeAsString(0), "Torvane");
    EXPECT_EQ(ApplicationConfig::getProductTypeAsString(2), "TorvaneExternal");
    EXPECT_EQ(ApplicationConfig::getProductTypeAsString(3), "TorvaneAdWords");
    EXPECT_EQ(ApplicationConfig::getProductTypeAsString(7), std::nullopt);
}

TEST(ConfigurationTest, LoadingSetsThePresetsAndReadsTheEditionsFile) {
    ScopedSettings settings;
    // Points the resources folder at the settings folder, so loadConfig reads the file written
    // next.
    AppPaths::setResourcesDirectory(settings.path().string());
    settings.write("TM640RetailApplicationConfiguration.xml",
                   "<configuration><bannerURL>https://banner.test/</bannerURL>"
                   "<languages>English</languages></configuration>");
    ApplicationConfig config;
    XMLParser::loadConfig(config);
    // Presets that loadConfig sets whatever the file holds: restore available, product type 2,
    // edition 0 and an application version.
    EXPECT_TRUE(config.RestoreAvailable);
    EXPECT_EQ(config.currentAppProductType, 2);
    EXPECT_EQ(config.buildVersion, 0);
    EXPECT_TRUE(config.applicationVersion.has_value());
    EXPECT_EQ(config.BannerURL, "https://banner.test/");
    // The languages list plus no stored choice gives English, and edition 0 turns that into
    // TM640R-English.
    EXPECT_EQ(config.languageFileName, "TM640R-English");

    // A broken file: the presets stand, the rest stays as it was.
    settings.write("TM640RetailApplicationConfiguration.xml", "<configuration>");
    // With the unclosed document, the presets are still set while BannerURL keeps its earlier
    // value.
    ApplicationConfig broken;
    broken.BannerURL = "before";
    XMLParser::loadConfig(broken);
    EXPECT_TRUE(broken.RestoreAvailable);
    EXPECT_EQ(broken.BannerURL, "before");
}

// The configuration that ships: analytics off, every address a placeholder that is never
// fetched or the manual that ships, and a language file for every offered language.
TEST(ConfigurationTest, TheShippedConfigurationReachesNothing) {
    ScopedSettings settings;
    ApplicationConfig config;
    XMLParser::loadConfig(config);
    EXPECT_FALSE(config.analyticsEnabled);
    EXPECT_EQ(config.languageArray, (std::vector<std::string>{"English", "Deutsch"}));
    for (const OptString& address :
         {config.updateUrl, config.supportUrl, config.supportTicketUrl, config.facebookUrl,
          config.twitterUrl, config.googlePlusUrl, config.websiteUrl, config.BannerURL,
          config.updaterAppUrl, config.iTunesDownload, config.recoverySignaturePath,
          config.appStoreURL, config.analyticsUrl}) {
        // Each listed address must be set, and IsPlaceholderAddress must accept it.
        ASSERT_TRUE(address.has_value());
        EXPECT_TRUE(IsPlaceholderAddress(*address)) << *address;
    }
    const OptString manual = ApplicationConfig::resolvedAddress(config.userGuideUrl);
    ASSERT_TRUE(manual.has_value());
    ASSERT_EQ(manual->rfind("file://", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_regular_file(manual->substr(7))) << *manual;
    // Every offered language needs its TM640R-<language>.xml file beside the configuration.
    for (const std::string& language : config.languageArray)
        EXPECT_TRUE(std::filesystem::exists(AppPaths::resourcesDirectory() + "/TM640R-" + language +
                                            ".xml"))
            << language;
    for (const char* partner : {"PB740RetailApplicationConfiguration.xml"})
        EXPECT_TRUE(std::filesystem::exists(AppPaths::resourcesDirectory() + "/" + partner));
}

TEST(ConfigurationTest, ResolvedAddresses) {
    AppPaths::setResourcesDirectory("/opt/tor vane/res");
    EXPECT_EQ(ApplicationConfig::resolvedAddress("https://a.test/x"), "https://a.test/x");
    EXPECT_EQ(ApplicationConfig::resolvedAddress("mailto:a@b.test"), "mailto:a@b.test");
    EXPECT_EQ(ApplicationConfig::resolvedAddress("manual/index.html"),
              "file:///opt/tor%20vane/res/manual/index.html");
    EXPECT_EQ(ApplicationConfig::resolvedAddress("/usr/share/doc/t.html"),
              "file:///usr/share/doc/t.html");
    EXPECT_EQ(ApplicationConfig::resolvedAddress(""), std::nullopt);
    EXPECT_EQ(ApplicationConfig::resolvedAddress(std::nullopt), std::nullopt);
    // Clears the folder so later tests in the same process do not resolve against this path.
    AppPaths::setResourcesDirectory(std::nullopt);
}

// Scheme and host come back lowercased, without user info, port or trailing dot. IPv6 brackets are
// kept, a "//" in the query is not taken as a host, and mailto has an empty host. Inputs are
// refused if they lack a scheme, start it with a digit, hold spaces, control characters or '<',
// leave a bracket open or followed by junk, or give a non-numeric or over-range port such as
// 123456.
TEST(ConfigurationTest, WebAddressParts) {
    struct Case {
        const char* address;
        std::optional<std::pair<std::string, std::string>> parts;  // scheme, host
    };
    using Parts = std::pair<std::string, std::string>;
    const Case cases[] = {
        {"https://User:pw@Host.Example.COM:8443/p?q@x#f", Parts{"https", "host.example.com"}},
        {"HTTP://[::1]:8080/", Parts{"http", "[::1]"}},
        {"http://127.0.0.1", Parts{"http", "127.0.0.1"}},
        {"https://a.test./x", Parts{"https", "a.test"}},
        {"https://a.test?x=//b.test", Parts{"https", "a.test"}},
        {"mailto:a@b.test", Parts{"mailto", ""}},
        {"", std::nullopt},
        {"not an address", std::nullopt},
        {"://a.test", std::nullopt},
        {"1http://a.test", std::nullopt},
        {"https://a b.test/", std::nullopt},
        {"https://a.test/\n", std::nullopt},
        {"https://a.test/\x01", std::nullopt},
        {"https://[::1/", std::nullopt},
        {"https://[::1]x/", std::nullopt},
        {"https://a.test:80x/", std::nullopt},
        {"https://a.test:123456/", std::nullopt},
        {"https://a<b.test/", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string address = c.address;
        const auto parts = ParseWebAddress(address);
        // ASSERT ends the test at a presence mismatch, so *c.parts is never read when the
        // expectation is empty.
        ASSERT_EQ(parts.has_value(), c.parts.has_value()) << c.address;
        if (parts) {
            EXPECT_EQ(Parts(parts->scheme, parts->host), *c.parts) << c.address;
        }
    }
}

TEST(ConfigurationTest, PlaceholderAddresses) {
    for (const char* address :
         {"https://www.example.com/x", "https://example.org", "http://a.b.example.net:8080/",
          "https://updates.torvane.example/feed", "https://x.invalid", "https://EXAMPLE.COM./"})
        EXPECT_TRUE(IsPlaceholderAddress(address)) << address;
    for (const char* address : {"https://notexample.com/", "http://127.0.0.1:8080/",
                                "https://example.com.evil.org/", "not an address"})
        EXPECT_FALSE(IsPlaceholderAddress(address)) << address;
}

}  // namespace
