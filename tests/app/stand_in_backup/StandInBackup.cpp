// A stand-in for the device backup tool, for tests: answers "--udid UDID backup --full DIR" by
// copying a prepared backup folder into DIR/UDID, printing progress the way the real tool
// does, and ending with the status the test asks for. Steered by the environment:
//   TORVANE_STANDIN_SOURCE    the backup folder to copy (none: nothing is written)
//   TORVANE_STANDIN_STATUSES  exit statuses of the first, second, ... run ("1,0"; default 0)
//   TORVANE_STANDIN_LOG       a file that gets one line per run: the arguments, then the pid
//   TORVANE_STANDIN_HANG      "1": wait (until killed) before copying
//   TORVANE_STANDIN_ENVIRONMENT  a file that gets the environment it was started with, one
//                             variable a line
//   TORVANE_STANDIN_SETTINGS  a file of NAME=VALUE lines (NAME without the TORVANE_STANDIN_
//                             prefix) whose values take the place of those variables, so that a
//                             test whose process has threads can steer each run without changing
//                             its own environment
// The program that starts it passes only the variables it needs, so a test names these in
// TORVANE_CHILD_ENVIRONMENT.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> settings;

// The setting of that name (SOURCE, STATUSES, ...): the settings file's, else the environment's.
const char* Setting(const std::string& name) {
    if (auto it = settings.find(name); it != settings.end()) return it->second.c_str();
    return std::getenv(("TORVANE_STANDIN_" + name).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* file = std::getenv("TORVANE_STANDIN_SETTINGS"); file && *file) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            if (const auto equals = line.find('='); equals != std::string::npos)
                settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string udid, folder;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--udid" && i + 1 < args.size()) udid = args[++i];
        else if (args[i] != "backup" && args[i] != "--full") folder = args[i];
    }
    int run = 0;
    if (const char* log = Setting("LOG")) {
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) ++run;
        std::ofstream out(log, std::ios::app);
        for (const std::string& a : args) out << a << ' ';
        out << "pid " << ::getpid() << '\n';
    }
    if (const char* file = Setting("ENVIRONMENT")) {
        std::ofstream out(file, std::ios::trunc);
        for (char** entry = environ; *entry; ++entry) out << *entry << '\n';
    }
    if (udid.empty() || folder.empty()) {
        std::cerr << "usage: " << argv[0] << " --udid UDID backup --full DIRECTORY\n";
        return 2;
    }
    if (const char* hang = Setting("HANG"); hang && std::string(hang) == "1")
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));

    std::cout << "Backup directory is \"" << folder << "\"\nStarting backup...\n";
    for (int percent : {0, 25, 50, 100}) {
        std::cout << "\r[";
        for (int i = 0; i < 50; ++i) std::cout << (i < percent / 2 ? '=' : ' ');
        std::cout << "] " << percent << "% Finished" << std::flush;
    }
    std::cout << '\n';
    if (const char* source = Setting("SOURCE"); source && *source) {
        std::error_code error;
        fs::create_directories(fs::path(folder) / udid, error);
        fs::copy(source, fs::path(folder) / udid, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (error) {
            std::cerr << "copy failed: " << error.message() << '\n';
            return 3;
        }
    }
    int status = 0;
    if (const char* statuses = Setting("STATUSES")) {
        std::stringstream list(statuses);
        std::string item;
        for (int i = 0; std::getline(list, item, ','); ++i) {
            status = std::atoi(item.c_str());
            if (i == run) break;
        }
    }
    std::cout << (status == 0 ? "Backup Successful.\n" : "Backup Failed.\n");
    return status;
}
