/*
 * Finds the chat printing module, opens it as a shared library, and resolves its four entry points
 * into one Entries record before starting its toolkit. The module is looked for beside the running
 * program (found through /proc/self/exe), then in the build's folder relative to it, then in the
 * build's absolute folder; the first that opens is used. The callbacks from options() call the
 * module through the same shared Entries, and the destructor ends the toolkit once.
 */
#include "ChatPrinting.h"

#include "common/HeifPicture.h"
#include "ui/ChatPrint.h"
#include "ui/ChatPrintModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#ifndef TORVANE_MODULE_DIR
// An empty value leaves this place off the search list.
#define TORVANE_MODULE_DIR ""
#endif
#ifndef TORVANE_MODULE_FROM_PROGRAM
#define TORVANE_MODULE_FROM_PROGRAM ""
#endif

struct ChatPrinting::Entries {
    ChatPrintModule::Start start = nullptr;
    ChatPrintModule::Finish finish = nullptr;
    ChatPrintModule::Jpeg jpeg = nullptr;
    ChatPrintModule::Pdf pdf = nullptr;
};

std::unique_ptr<ChatPrinting> ChatPrinting::Load(std::string& error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> places;
    std::error_code failed;
    if (const fs::path program = fs::read_symlink("/proc/self/exe", failed); !failed) {
        places.push_back(program.parent_path() / ChatPrintModule::kFileName);
        if (const fs::path installed = TORVANE_MODULE_FROM_PROGRAM; !installed.empty())
            places.push_back(program.parent_path() / installed / ChatPrintModule::kFileName);
    }
    if (const fs::path installed = TORVANE_MODULE_DIR; !installed.empty())
        places.push_back(installed / ChatPrintModule::kFileName);
    void* module = nullptr;
    // Set before the search, so it stands when no candidate file exists; each failed dlopen then
    // replaces it with that failure's reason.
    error = "no " + std::string(ChatPrintModule::kFileName) + " beside the program or installed";
    for (const fs::path& place : places) {
        // A path that cannot be examined counts as absent, through the error_code overload, rather
        // than throwing.
        if (!fs::is_regular_file(place, failed)) continue;
        // Never closed: a toolkit does not unload cleanly.
        module = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) break;
        const char* reason = ::dlerror();
        error = reason ? reason : "cannot load " + place.string();
    }
    if (!module) return nullptr;
    auto entries = std::make_shared<Entries>();
    entries->start = reinterpret_cast<ChatPrintModule::Start>(::dlsym(module, ChatPrintModule::kStart));
    entries->finish = reinterpret_cast<ChatPrintModule::Finish>(::dlsym(module, ChatPrintModule::kFinish));
    entries->jpeg = reinterpret_cast<ChatPrintModule::Jpeg>(::dlsym(module, ChatPrintModule::kJpeg));
    entries->pdf = reinterpret_cast<ChatPrintModule::Pdf>(::dlsym(module, ChatPrintModule::kPdf));
    // All four are needed: a module lacking any one of them is not used.
    if (!entries->start || !entries->finish || !entries->jpeg || !entries->pdf) {
        error = "the chat printing module lacks its entry points";
        return nullptr;
    }
    // If start fails, no object is made, so finish is never called for this toolkit.
    if (!entries->start()) {
        error = "the toolkit cannot be started";
        return nullptr;
    }
    std::unique_ptr<ChatPrinting> printing(new ChatPrinting);
    printing->entries_ = std::move(entries);
    return printing;
}

ChatPrinting::~ChatPrinting() {
    if (entries_) entries_->finish();
}

ChatExport::Options ChatPrinting::options(bool pdf) const {
    ChatExport::Options options;
    options.heifToJpeg = [entries = entries_](const std::string& source, const std::string& target) {
        // An empty decode returns false without calling the module's writer.
        const HeifPicture picture = HeifPicture::DecodeFile(source, ChatPrint::kLargestPictureSide);
        return !picture.empty() &&
               entries->jpeg(picture.rgba.data(), picture.width, picture.height, target.c_str());
    };
    // Without pdf, options.pdf keeps its default.
    if (pdf)
        options.pdf = [entries = entries_](const std::string& html, const std::string& folder,
                                           const std::string& target) {
            return entries->pdf(html.c_str(), folder.c_str(), target.c_str());
        };
    return options;
}
