#pragma once

#include <cstdint>

// The headless scanner's chat printing (ChatPrint: JPEG pictures, PDF pages) as a module of its
// own, torvane-chat-print.so, which only a run that exports chats loads: a scan without them never
// maps the toolkit and the dozens of libraries it brings, megabytes of every scan's memory. The
// module's entry points are plain C functions of these names and types; none lets an exception
// out. The pictures are decoded by the program (HeifPicture), so the module holds nothing but
// the toolkit's part.
namespace ChatPrintModule {

inline constexpr const char* kFileName = "torvane-chat-print.so";

// Starts the toolkit without a display (once); false when it cannot be started.
using Start = bool (*)();
inline constexpr const char* kStart = "torvane_chat_print_start";
// Ends the toolkit started; before the program ends.
using Finish = void (*)();
inline constexpr const char* kFinish = "torvane_chat_print_finish";
// ChatPrint::RgbaToJpeg.
using Jpeg = bool (*)(const std::uint8_t* rgba, int width, int height, const char* target);
inline constexpr const char* kJpeg = "torvane_chat_print_jpeg";
// ChatPrint::PagePdf.
using Pdf = bool (*)(const char* html, const char* folder, const char* target);
inline constexpr const char* kPdf = "torvane_chat_print_pdf";

}  // namespace ChatPrintModule
