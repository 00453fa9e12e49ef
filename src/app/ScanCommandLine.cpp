/*
 * Turns the headless scanner's arguments into ScanOptions, or into a message that refuses them,
 * and builds the usage text. ParseScanCommandLine reads the arguments once, left to right: a word
 * without a leading dash is the backup folder, and each option sets its field, with values given
 * as "--name=value" or as the next argument. The checks that tie options together run only after
 * every argument is read, so their order on the command line does not matter.
 * DataTypeFromScanTypeName and ScanUsage both read the data-type table, so the accepted words and
 * the help text list the same names.
 */
#include "app/ScanCommandLine.h"

#include "app/DataTypes.h"

#include <utility>
#include <vector>

namespace {

// No options: the caller tells a refusal by the empty optional and shows the message.
ParsedScanCommandLine Refused(std::string error) {
    return {std::nullopt, std::move(error)};
}

}  // namespace

std::optional<DataType> DataTypeFromScanTypeName(std::string_view name) {
    // "SMS" as the export file spells it is "sms".
    std::string word(name);
    // Only ASCII A to Z are lowered, so "SMS" and "Sms" both become "sms"; other bytes stay as
    // they are.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // "all" is tested before the table because the table has no descriptor for it.
    if (word == "all") return DataType::DataTypeAll;
    const DataTypeDescriptor* descriptor = DataTypeOfCommandLineName(word);
    // A name that is found but has no data type is refused like an unknown word.
    if (!descriptor || !descriptor->dataType) return std::nullopt;
    return descriptor->dataType;
}

ParsedScanCommandLine ParseScanCommandLine(const std::vector<std::string>& arguments) {
    ScanOptions options;
    bool optionsEnded = false;
    // valueOf shares this index and moves it past a value taken from the next argument, so that
    // value is never read as an argument of its own.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The value of an option given as "--name=value" or as "--name value".
        const auto valueOf = [&](const std::string& option) -> OptString {
            // The name must be followed directly by '=', so "--typed=x" does not count as
            // "--type". "--type=" gives an empty string, not none.
            if (argument.size() > option.size() &&
                argument.compare(0, option.size(), option) == 0 && argument[option.size()] == '=')
                return argument.substr(option.size() + 1);
            // The next argument is taken whatever it is, even one that starts with a dash. A
            // trailing "--type" with nothing after it gives none.
            if (argument == option && i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        // isOption only picks the branch; a bare option at the end still enters it, and valueOf
        // then reports the missing value.
        const auto isOption = [&](const std::string& option) {
            return argument == option || argument.rfind(option + "=", 0) == 0;
        };

        // A plain word, a lone "-", or anything after "--" (a second "--" too) is the backup
        // folder. A second folder is refused rather than replacing the first.
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            if (options.backupFolder) return Refused("only one backup folder can be scanned");
            options.backupFolder = argument;
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--fast") {
            options.fast = true;
        } else if (argument == "--legacy") {
            options.legacy = true;
        } else if (argument == "--show-secrets") {
            options.showSecrets = true;
        } else if (isOption("--type")) {
            const OptString value = valueOf("--type");
            if (!value) return Refused("--type needs a data type");
            const auto type = DataTypeFromScanTypeName(*value);
            // A later --type replaces an earlier one, as the other value options do.
            if (!type) return Refused("unknown data type \"" + *value + "\"");
            options.dataType = *type;
        } else if (isOption("--export")) {
            const OptString value = valueOf("--export");
            if (!value || value->empty()) return Refused("--export needs a folder");
            options.exportDirectory = value;
        } else if (isOption("--export-chats")) {
            const OptString value = valueOf("--export-chats");
            if (!value || value->empty()) return Refused("--export-chats needs a folder");
            options.chatsDirectory = value;
        } else if (argument == "--pdf") {
            options.chatsPdf = true;
        } else if (isOption("--password-file")) {
            const OptString value = valueOf("--password-file");
            if (!value || value->empty()) return Refused("--password-file needs a file");
            options.passwordFile = value;
        } else if (isOption("--device")) {
            const OptString value = valueOf("--device");
            if (!value || value->empty()) return Refused("--device needs a device identifier");
            options.deviceUdid = value;
        } else if (argument == "--list-devices") {
            options.listDevices = true;
        } else {
            // An unknown or misspelt option ends parsing at once, and nothing after it is read.
            return Refused("unknown option " + argument);
        }
    }
    if (options.chatsPdf && !options.chatsDirectory) return Refused("--pdf goes with --export-chats");
    if (options.deviceUdid && options.backupFolder)
        return Refused("scan either a backup folder or a device, not both");
    // On success the error stays empty.
    return {std::move(options), {}};
}

std::string ScanUsage(const std::string& program) {
    // "all (the default), messages, contacts, ... or internet", folded after 78 columns.
    std::vector<std::string> words{"all (the default)"};
    // Each type is listed by the first of its command-line names; its other names are gathered
    // below.
    for (const auto& descriptor : DataTypes())
        if (!descriptor.commandLineNames.empty())
            words.emplace_back(descriptor.commandLineNames.front());
    std::string types = "  --type TYPE   ";
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // For the words "all (the default)", "messages" and "contacts" this gives "all (the
        // default), messages or contacts": a comma after every word but the last two, and "or "
        // before the last.
        const std::string word =
            (i + 1 == words.size() ? "or " : "") + words[i] + (i + 2 < words.size() ? "," : "");
        // The width counts from lineStart and includes the space before the word. The first line's
        // 16-column "  --type TYPE   " label counts toward it, as the 16-space indent does after a
        // fold.
        if (types.size() - lineStart + word.size() + 1 > 78) {
            types += "\n                ";
            // lineStart is set just after the newline, so the indent counts in the next line's
            // width.
            lineStart = types.size() - 16;
        } else if (i > 0) {
            types += ' ';
        }
        types += word;
    }
    types += '\n';
    // The names the export files give some types are taken too.
    std::string exportNames;
    for (const auto& descriptor : DataTypes())
        for (std::size_t i = 1; i < descriptor.commandLineNames.size(); ++i)
            exportNames += (exportNames.empty() ? "" : ", ") +
                           std::string(descriptor.commandLineNames[i]);
    // The line is left out when no type has a second name.
    if (!exportNames.empty())
        types += "                (or as the export names them: " + exportNames + ")\n";
    // The continuation lines are indented by the length of the program's name, so their options
    // line up under those of the first line.
    return "Usage: " + program +
           " [BACKUP_FOLDER | --device UDID] [--type TYPE] [--fast] [--export DIR]\n"
           "       " + std::string(program.size(), ' ') + " [--export-chats DIR [--pdf]] [--legacy]\n"
           "       " + std::string(program.size(), ' ') + " [--password-file FILE] [--show-secrets]\n"
           "       " + program + " --list-devices\n"
           "\n"
           "Reads an iOS backup folder and lists every existing record and every deleted record\n"
           "it can recover. Without BACKUP_FOLDER the demo backup is scanned.\n"
           "\n"
           "  --device UDID  back the connected device up first (with idevicebackup2) and scan\n"
           "                 the fresh backup\n"
           "  --list-devices list the connected devices and their identifiers\n" +
           types +
           "  --fast        read the databases only; photos and videos are not listed\n"
           "  --export DIR  export every record found into a dated folder inside DIR\n"
           "                (one CSV file per data type, the device's details, photos, videos)\n"
           "  --export-chats DIR\n"
           "                keep every chat of the messages and of WhatsApp as a page of its\n"
           "                own in DIR (deleted messages in their place, attachments beside it)\n"
           "  --pdf         with --export-chats: a PDF of each chat beside its page\n"
           "  --legacy      recover the deleted records with the older carving path (byte\n"
           "                patterns per iOS version) instead of the signature engine\n"
           "  --password-file FILE\n"
           "                the password of an encrypted backup is the first line of FILE;\n"
           "                without it the password is asked for on the terminal (not shown),\n"
           "                else taken from the environment variable TORVANE_BACKUP_PASSWORD.\n"
           "                An encrypted backup without a password, or with a wrong one, ends\n"
           "                with status 4; the password is never given on the command line\n"
           "  --show-secrets\n"
           "                with --type keychain: the list of the keychain's items shows each\n"
           "                one's secret (without it, the secrets are left out)\n"
           "\n"
           "Ctrl-C stops the scan; what was found until then is still reported and exported.\n";
}
