/*
 * Hands the chat export its converters: every export gets HeifToJpeg, which decodes through
 * HeifPicture and fails without writing when nothing decodes; PagePdf is added only when a PDF is
 * asked for.
 */
#include "common/HeifPicture.h"
#include "ui/ChatPrint.h"

namespace ChatPrint {

bool HeifToJpeg(const std::string& source, const std::string& target) {
    const HeifPicture picture = HeifPicture::DecodeFile(source, kLargestPictureSide);
    return !picture.empty() && RgbaToJpeg(picture.rgba.data(), picture.width, picture.height, target);
}

ChatExport::Options Options(bool pdf) {
    ChatExport::Options options;
    options.heifToJpeg = &HeifToJpeg;
    if (pdf) options.pdf = &PagePdf;
    return options;
}

}  // namespace ChatPrint
