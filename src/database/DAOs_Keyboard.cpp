// The keyboard's text-replacement stores (Core Data files of KeyboardDomain Library/Keyboard).

#include "database/DAOs.h"

#include "records/DynamicDictionary.h"

#include <array>

namespace {

// Where each store keeps a text replacement, by release; the reader takes the first layout
// whose table the file has:
//
//   releases     file                                  table                   columns
//   iOS 5 to 7   Library/Keyboard/UserDictionary.sqlite      ZUSERDICTIONARYENTRY    ZSHORTCUT, ZPHRASE
//   iOS 8 on     Library/Keyboard/CloudUserDictionary.sqlite ZUSERDICTIONARYENTRY    ZSHORTCUT, ZPHRASE
//   later        TextReplacements.db (KeyboardServices)      ZTEXTREPLACEMENTENTRY   ZSHORTCUT, ZPHRASE,
//                                                                                    ZWASDELETED
//
// ZWASDELETED is 1 on an entry the user removed that the store keeps until its removal has been
// synchronised: such an entry is listed among the removed ones. ZTIMESTAMP is not shown.
struct ReplacementLayout {
    const char* table;
    const char* removedColumn;  // none: the layout has no mark of removed entries
};

constexpr std::array<ReplacementLayout, 2> kLayouts{{
    {"ZTEXTREPLACEMENTENTRY", "ZWASDELETED"},
    {"ZUSERDICTIONARYENTRY", nullptr},
}};

}  // namespace

RecordList<DynamicDictionary> DAOs::GetTextReplacements(bool removed) {
    RecordList<DynamicDictionary> result;
    auto connection = boundConnection();
    if (!connection) return result;
    for (const ReplacementLayout& layout : kLayouts) {
        if (!connection->hasTable(layout.table)) continue;
        const bool marked = layout.removedColumn && connection->hasColumn(layout.table, layout.removedColumn);
        if (removed && !marked) return result;
        std::string sql = std::string("SELECT ZSHORTCUT AS shortcut, ZPHRASE AS phrase FROM ") + layout.table;
        if (marked)
            sql += std::string(" WHERE COALESCE(") + layout.removedColumn + ", 0) " + (removed ? "<> 0" : "= 0");
        sql += " ORDER BY rowid";
        auto rows = connection->executeQuery(sql);
        std::int32_t n = 0;
        while (rows.next()) {
            OptString shortcut = rows.stringForColumn("shortcut");
            OptString phrase = rows.stringForColumn("phrase");
            if ((!shortcut || shortcut->empty()) && (!phrase || phrase->empty())) continue;
            auto entry = std::make_shared<DynamicDictionary>();
            entry->setSlNo(++n);
            entry->setUserKey(std::move(shortcut));
            entry->setPhrase(std::move(phrase));
            result.push_back(std::move(entry));
        }
        return result;
    }
    return result;
}
