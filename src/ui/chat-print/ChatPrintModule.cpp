// torvane-chat-print.so: the toolkit's part of the chat export for the headless scanner, loaded by
// it only when it exports chats (ChatPrintModule.h).

#include "ui/ChatPrint.h"
#include "ui/ChatPrintModule.h"

#include <QGuiApplication>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>

namespace {

int argumentCount = 1;
char programName[] = "torvane-scan";
char* arguments[] = {programName, nullptr};
std::unique_ptr<QGuiApplication> toolkit;

// Runs the step; false where it throws, which no caller across the module's C entry points
// could catch.
template <class Step>
bool Guarded(const char* what, Step step) {
    try {
        return step();
    } catch (const std::exception& e) {
        std::cerr << "chat printing: " << what << " failed: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "chat printing: " << what << " failed\n";
    }
    return false;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool torvane_chat_print_start() {
    return Guarded("starting the toolkit", [] {
        if (!toolkit) {
            // The pages are laid out without a display.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
            toolkit = std::make_unique<QGuiApplication>(argumentCount, arguments);
        }
        return true;
    });
}

__attribute__((visibility("default"))) void torvane_chat_print_finish() {
    Guarded("ending the toolkit", [] {
        toolkit.reset();
        return true;
    });
}

__attribute__((visibility("default"))) bool torvane_chat_print_jpeg(const std::uint8_t* rgba, int width,
                                                                    int height, const char* target) {
    return Guarded("a JPEG picture", [&] { return ChatPrint::RgbaToJpeg(rgba, width, height, target); });
}

__attribute__((visibility("default"))) bool torvane_chat_print_pdf(const char* html, const char* folder,
                                                                   const char* target) {
    return Guarded("a PDF page", [&] { return ChatPrint::PagePdf(html, folder, target); });
}

}  // extern "C"
