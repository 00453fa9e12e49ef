#pragma once

#include "export/ChatExport.h"

#include <cstdint>
#include <string>

// What the chat export asks of the toolkit: a HEIF picture (decoded by HeifPicture) written as
// a JPEG file, and a chat page laid out and printed to PDF (QTextDocument on a QPdfWriter, A4,
// the page's pictures read from its folder). Both need a QGuiApplication.
namespace ChatPrint {

// A picture in a chat is shown at most this wide; its JPEG keeps up to this many pixels a side.
inline constexpr int kLargestPictureSide = 4096;

// RGBA pixels (width * height * 4 bytes) written as a JPEG file.
bool RgbaToJpeg(const std::uint8_t* rgba, int width, int height, const std::string& target);
bool HeifToJpeg(const std::string& source, const std::string& target);
bool PagePdf(const std::string& html, const std::string& folder, const std::string& target);
// The number of pages PagePdf gives the page.
int PageCount(const std::string& html, const std::string& folder);
// Both of the above, for ChatExport::Write; the PDF only when `pdf`.
ChatExport::Options Options(bool pdf);

}  // namespace ChatPrint
