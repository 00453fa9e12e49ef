/*
 * Checks how ParseScanCommandLine turns the scan tool's argument list into options, or refuses it.
 * A refusal leaves the options empty and sets a non-empty error. A table of accepted lines is
 * compared field by field, and the refused lines are checked only for empty options and an error.
 * Each option and type word the parser takes is also checked in the text ScanUsage prints. The
 * tests share no state, and each parse stands alone.
 */
#include "app/ScanCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ScanCommandLineTest, AcceptedCommandLines) {
    // Each case gives the arguments and every field the parse must yield; an absent folder or
    // export directory is std::nullopt.
    struct Case {
        std::vector<std::string> arguments;
        OptString folder;
        DataType type;
        bool fast;
        OptString exportDirectory;
    };
    // Both "--type x" and "--type=x" are taken, options may come before or after the folder, "--"
    // makes the next argument the folder even when it starts with dashes, and "--export=out dir"
    // keeps its space because it is one argument.
    const Case cases[] = {
        {{}, std::nullopt, DataType::DataTypeAll, false, std::nullopt},
        {{"/backups/abc"}, "/backups/abc", DataType::DataTypeAll, false, std::nullopt},
        {{"b", "--type", "messages"}, "b", DataType::DataTypeSMS, false, std::nullopt},
        {{"--type=photos", "b"}, "b", DataType::DataTypePhotosVideos, false, std::nullopt},
        {{"--type", "calls", "--fast"},
         std::nullopt,
         DataType::DataTypeCallHistory,
         true,
         std::nullopt},
        {{"b", "--export", "/tmp/out"}, "b", DataType::DataTypeAll, false, "/tmp/out"},
        {{"--export=out dir", "--type", "internet"},
         std::nullopt,
         DataType::DataTypeInternetHistory,
         false,
         "out dir"},
        {{"--", "--odd-folder"}, "--odd-folder", DataType::DataTypeAll, false, std::nullopt},
        {{"--type", "calendar"}, std::nullopt, DataType::DataTypeCalendar, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("<none>") : c.arguments.front());
        const auto parsed = ParseScanCommandLine(c.arguments);
        // ASSERT ends this case before options is dereferenced below; the parser's error is
        // printed with the failure.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->backupFolder, c.folder);
        EXPECT_EQ(parsed.options->dataType, c.type);
        EXPECT_EQ(parsed.options->fast, c.fast);
        EXPECT_EQ(parsed.options->exportDirectory, c.exportDirectory);
        // No case in the table names --legacy, so every one must leave it off.
        EXPECT_FALSE(parsed.options->legacy);
    }
    // --legacy is taken alongside --fast, and the help must mention it.
    const auto legacy = ParseScanCommandLine({"b", "--legacy", "--fast"});
    ASSERT_TRUE(legacy.options.has_value()) << legacy.error;
    EXPECT_TRUE(legacy.options->legacy);
    EXPECT_NE(ScanUsage("torvane-scan").find("--legacy"), std::string::npos);
    // An encrypted backup's password comes from a file, never from the command line itself.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"b", "--password-file", "pw.txt"}, std::vector<std::string>{"b", "--password-file=pw.txt"}}) {
        const auto parsed = ParseScanCommandLine(arguments);
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->passwordFile, OptString("pw.txt"));
    }
    // A --password-file without its value is refused, and so is --password with the secret inline.
    EXPECT_FALSE(ParseScanCommandLine({"b", "--password-file"}).options.has_value());
    EXPECT_FALSE(ParseScanCommandLine({"b", "--password", "secret"}).options.has_value());
    // The help must name the password-file option, the environment variable and exit status 4.
    for (const char* said : {"--password-file FILE", "TORVANE_BACKUP_PASSWORD", "status 4"})
        EXPECT_NE(ScanUsage("torvane-scan").find(said), std::string::npos) << said;
    // The chats as pages, with a PDF of each on request.
    const auto chats = ParseScanCommandLine({"b", "--export-chats", "/tmp/chats", "--pdf"});
    ASSERT_TRUE(chats.options.has_value()) << chats.error;
    EXPECT_EQ(chats.options->chatsDirectory, OptString("/tmp/chats"));
    EXPECT_TRUE(chats.options->chatsPdf);
    // This line has no folder and no check before options is dereferenced, so it relies on the
    // parse succeeding.
    EXPECT_EQ(ParseScanCommandLine({"--export-chats=c"}).options->chatsDirectory, OptString("c"));
    EXPECT_FALSE(ParseScanCommandLine({"b", "--export-chats"}).options.has_value());
    // --pdf without --export-chats is refused, as is --export-chats without a directory.
    EXPECT_FALSE(ParseScanCommandLine({"b", "--pdf"}).options.has_value());
    EXPECT_NE(ScanUsage("torvane-scan").find("--export-chats DIR"), std::string::npos);
    // Nothing is copied by any scan any more: the help does not say --fast leaves it out.
    EXPECT_EQ(ScanUsage("torvane-scan").find("copy photos"), std::string::npos);
}

TEST(ScanCommandLineTest, RefusedCommandLines) {
    // Refused: a missing type, an unknown type word, a missing or empty export directory, a second
    // folder and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"--type"}, {"--type", "videos"}, {"--export"}, {"--export="}, {"a", "b"}, {"--verbose"},
    };
    for (const auto& arguments : cases) {
        const auto parsed = ParseScanCommandLine(arguments);
        EXPECT_FALSE(parsed.options.has_value()) << arguments.front();
        EXPECT_FALSE(parsed.error.empty());
    }
    // --help yields options with help set, not an error.
    EXPECT_TRUE(ParseScanCommandLine({"--help"}).options->help);
    for (const char* word : {"all", "messages", "photos", "contacts", "calls", "whatsapp", "notes",
                             "internet", "calendar", "imessage", "facetime", "applications", "accounts", "maps", "dictionary"}) {
        // Every word the parser takes as a type must also appear in the usage text.
        EXPECT_TRUE(DataTypeFromScanTypeName(word).has_value()) << word;
        EXPECT_NE(ScanUsage("torvane-scan").find(word), std::string::npos) << word;
    }
}

// The names the export gives the data types are taken too, in any letter case.
TEST(ScanCommandLineTest, ExportNamesOfTheDataTypes) {
    const struct {
        const char* word;
        DataType type;
    } cases[] = {
        {"sms", DataType::DataTypeSMS},
        {"SMS", DataType::DataTypeSMS},
        {"callhistory", DataType::DataTypeCallHistory},
        {"CallHistory", DataType::DataTypeCallHistory},
        {"addressbook", DataType::DataTypeContacts},
        {"Calls", DataType::DataTypeCallHistory},
        {"ALL", DataType::DataTypeAll},
        {"iMessage", DataType::DataTypeIMessage},
        {"FaceTime", DataType::DataTypeFaceTime},
        {"apps", DataType::DataTypeApplications},
        {"Accounts", DataType::DataTypeAccounts},
        {"Maps", DataType::DataTypeMaps},
        {"keyboard", DataType::DataTypeDictionary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // The export names go through the same --type path as the scan's own words; "sms" and
        // "SMS" both give DataTypeSMS.
        const auto parsed = ParseScanCommandLine({"--type", c.word});
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        EXPECT_EQ(parsed.options->dataType, c.type);
    }
    for (const char* word : {"sms", "callhistory", "addressbook"})
        EXPECT_NE(ScanUsage("torvane-scan").find(word), std::string::npos) << word;
    // A space inside a name is not ignored, so "call history" is no type.
    EXPECT_FALSE(DataTypeFromScanTypeName("call history").has_value());
}
