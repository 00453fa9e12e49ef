#pragma once

#include "export/ChatExport.h"

#include <memory>
#include <string>

// The chat printing of --export-chats, from its module (ChatPrintModule.h), which is looked for
// beside the program and then in the folder it is installed in. The toolkit it starts ends with
// the object.
class ChatPrinting {
public:
    // The module loaded and its toolkit started; null, with the reason in `error`, where it
    // cannot be.
    static std::unique_ptr<ChatPrinting> Load(std::string& error);
    ~ChatPrinting();
    ChatPrinting(const ChatPrinting&) = delete;
    ChatPrinting& operator=(const ChatPrinting&) = delete;

    // HEIF pictures as JPEG files (decoded here, written by the module), and with `pdf` each
    // page as a PDF file.
    ChatExport::Options options(bool pdf) const;

private:
    ChatPrinting() = default;
    struct Entries;
    std::shared_ptr<const Entries> entries_;
};
