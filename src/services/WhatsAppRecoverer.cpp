#include "services/WhatsAppRecoverer.h"

#include "common/DateUtils.h"
#include "common/StringUtils.h"
#include "database/GenerateWhatsAppObject.h"
#include "database/WhatsAppChatQueries.h"
#include "records/RecordKey.h"
#include "records/WhatsApp.h"
#include "records/WhatsAppMessage.h"
#include "services/LiveTableReader.h"

#include <algorithm>
#include <optional>

namespace {

// 2009-01-01 in Apple seconds: WhatsApp sent no message before it. A carved row whose date
// column holds an earlier time is a row of another of the store's tables (a media item's, say)
// read through the message's pattern.
constexpr double kFirstWhatsAppDay = 252460800.0;

}  // namespace

WhatsAppMessagesSQLiteRecovery::WhatsAppMessagesSQLiteRecovery(ScanContext context)
    : ScanRecoverer(std::move(context)) {}

WhatsAppMessagesSQLiteRecovery::~WhatsAppMessagesSQLiteRecovery() = default;

std::string WhatsAppMessagesSQLiteRecovery::KeyOf(std::string date, std::string text,
                                                  std::string from, std::string to) {
    return RecordKey()
        .add(OptString(std::move(date)))
        .add(OptString(std::move(text)))
        .add(OptString(std::move(from)))
        .add(OptString(std::move(to)))
        .take();
}

std::string WhatsAppMessagesSQLiteRecovery::KeyOf(const WhatsApp& message) {
    return KeyOf(message.MessageDate().value_or(" "), message.zText().value_or(""),
                 message.FromMsgID().value_or(""), message.ToMsgID().value_or(""));
}

OptString WhatsAppMessagesSQLiteRecovery::HashKeyOf(const WhatsApp& message) {
    return WhatsApp::MessageKey(message);
}

void WhatsAppMessagesSQLiteRecovery::setSignature(const std::string&) {
    const auto catalogue = context().signatures;
    if (!catalogue || !setPatternsFromSignature("net.whatsapp.WhatsApp", "ChatStorage.sqlite",
                                                "ZWAMESSAGE", catalogue.get()))
        setTablePatterns(std::vector<TablePattern>{});
}

void WhatsAppMessagesSQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setSignature(path);
    if (isCancelled()) return;

    liveMessages_.clear();
    // Where the schema no longer names the table, the rows of its width stand for its rows.
    const LiveTableReader::Layout layout = LiveTableReader::LayoutOf(tablePatterns());
    liveRowIds_.reset(path, "ZWAMESSAGE", layout);
    const LiveTableReader file(path);
    liveStanzas_.clear();
    listedStanzas_.clear();
    cutShort_.clear();
    file.forEachRow("ZWAMESSAGE", {"ZMESSAGEDATE", "ZTEXT", "ZFROMJID", "ZTOJID", "ZSTANZAID"},
                    &layout, [&](std::vector<ColumnValue>&& row) {
        const ColumnValue& date = row[0];
        liveMessages_.insert(KeyOf(
            DateUtils::doubleIOSDateTimeToString(
                date.isNumber() ? std::optional<double>(date.asDouble()) : std::nullopt),
            row[1].toText().value_or(""), row[2].toText().value_or(""),
            row[3].toText().value_or("")));
        if (const OptString stanza = row[4].toText(); stanza && !stanza->empty())
            liveStanzas_.insert(*stanza);
    });

    generator_ = std::make_unique<WhatsAppObjectGenerator>(context());
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    // A message cut short by a later cell is listed once the run has seen every whole copy:
    // only where none of them is a listed message's.
    for (const auto& carved : cutShort_) {
        if (isCancelled()) break;
        if (!listedStanzas_.contains(*carved->ZStandZAid())) list(*carved);
    }
    cutShort_.clear();
    generator_.reset();
    liveMessages_.clear();
    liveStanzas_.clear();
    listedStanzas_.clear();
}

bool WhatsAppMessagesSQLiteRecovery::alreadyInDB(const WhatsApp& message) const {
    if (liveMessages_.contains(KeyOf(message))) return true;
    return results().AllWhatsAppContent.containsKey(*HashKeyOf(message), &HashKeyOf);
}

std::shared_ptr<baseRecoveryObject> WhatsAppMessagesSQLiteRecovery::GetNewRecoveryObject() {
    currentDamaged_ = false;
    currentDatedBeforeTheApp_ = false;
    currentHasDate_ = false;
    currentHasStanza_ = false;
    field_.clear();
    return std::make_shared<WhatsAppMessage>();
}

void WhatsAppMessagesSQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                               const TablePattern& tablePattern) {
    // The position check looks at the field being filled; an unmapped column is none.
    field_.clear();
    // A value that a later cell took in part is no value of this message: it stays empty.
    if (!currentValueIsWhole()) return;
    if (object.isNull()) currentDamaged_ = true;
    const std::string* mapped = tablePattern.mappedName(column);
    auto* message = dynamic_cast<WhatsAppMessage*>(currentRecord().get());
    if (!mapped || !message) return;
    markCurrentMapped();
    const std::string& name = *mapped;
    if (name == "ZISFROMME") {
        message->setIsFromMe(object.asInteger() != 0);
    } else if (name == "ZMessageDate") {
        message->setDate(DateUtils::doubleIOSDateTimeToString(
            object.isNumber() ? std::optional<double>(object.asDouble()) : std::nullopt));
        message->setOriginalDate(object.asDouble());
        currentDatedBeforeTheApp_ = object.isNumber() && object.asDouble() < kFirstWhatsAppDay;
        currentHasDate_ = object.isNumber();
    } else if (name == "ZFromJid") {
        message->setZFromJid(getStringFromValue(object));
    } else if (name == "ZPushName") {
        message->setZPushName(getStringFromValue(object));
    } else if (name == "ZStandZAid") {
        message->setZStandZAid(getStringFromValue(object));
        currentHasStanza_ = message->ZStandZAid() && !message->ZStandZAid()->empty();
    } else if (name == "ZText") {
        message->setZText(getStringFromValue(object));
    } else if (name == "ZToJid") {
        message->setZToJid(getStringFromValue(object));
    } else {
        return;
    }
    field_ = name;
}

std::int32_t WhatsAppMessagesSQLiteRecovery::verifyDataPosition(ByteView text) {
    return PositionShift(field_, text);
}

std::int32_t WhatsAppMessagesSQLiteRecovery::PositionShift(std::string_view field, ByteView text) {
    if (field != "ZStandZAid") return kKeepPosition;
    const auto dash = std::find(text.begin(), text.end(), '-');
    const std::int32_t at =
        dash == text.end() ? -1 : static_cast<std::int32_t>(dash - text.begin());
    const std::int32_t shift = at - 10;
    return shift >= -1 && shift <= 1 ? shift : kKeepPosition;
}

void WhatsAppMessagesSQLiteRecovery::addRecoveredObject() {
    auto carved = std::dynamic_pointer_cast<WhatsAppMessage>(currentRecord());
    // A record overwritten in part (a text that is no valid UTF-8 reaches FillModel as no value)
    // holds wrong values.
    if (!currentWasMapped() || !carved || !generator_ || currentDamaged_ ||
        currentDatedBeforeTheApp_)
        return;
    if (const auto rowId = currentRecordRowId(); rowId && liveRowIds_.holds(*rowId)) return;
    // A record cut short by a later cell (or the end of its area) keeps the values before the
    // cut, the others empty. It is a message where its date and its whole stanza id are among
    // them: the stanza id names one message for good, so a live message's or a listed one's is
    // that message's copy.
    if (!currentRecordIsComplete()) {
        if (currentHasDate_ && currentHasStanza_ && !liveStanzas_.contains(*carved->ZStandZAid()))
            cutShort_.push_back(std::move(carved));
        return;
    }
    if (currentHasStanza_) listedStanzas_.insert(*carved->ZStandZAid());
    list(*carved);
}

void WhatsAppMessagesSQLiteRecovery::list(const WhatsAppMessage& carved) {
    std::shared_ptr<WhatsApp> message = generator_->generateWhatsAppObject(carved);
    if (alreadyInDB(*message)) return;
    const bool isNew = results().AllDeletedWhatsApp.appendUnlessKey(message, &HashKeyOf);
    if (!isNew) return;
    ++results().DeletedWhatsAppCount;
    results().DeletedWhatsApp.append(message);
    results().updateUIfoundRecoveredData();
}

std::int32_t WhatsAppMessagesSQLiteRecovery::setRecoveryCount(std::int32_t count) {
    results().DeletedWhatsAppCount = count;
    return count;
}

std::int32_t WhatsAppMessagesSQLiteRecovery::incrementRecoveryCount() {
    return ++results().DeletedWhatsAppCount;
}

void WhatsAppMessagesSQLiteRecovery::filterMessages(const std::string& path) {
    KeepRecordsNotLive(*this, path, [](const baseRecoveryObject& record) -> std::optional<LiveStatement> {
        const auto* message = RecordOf<WhatsAppMessage>(record);
        if (!message || StringUtils::IsNullOrEmpty(message->ZText())) return std::nullopt;
        return LiveWhatsAppMessageLike(message->ZFromJid(), message->ZToJid(), message->ZText(),
                                       message->OriginalDate(), message->ZStandZAid());
    });
}

std::int32_t WhatsAppMessagesSQLiteRecovery::verifyData(std::string_view field) const {
    return verifyData(field, dynamic_cast<const WhatsAppMessage*>(currentRecord().get()));
}

std::int32_t WhatsAppMessagesSQLiteRecovery::verifyData(std::string_view field,
                                                        const WhatsAppMessage* message) {
    if (field != "ZStandZAid" || !message) return 0;
    const std::int64_t at = StringUtils::indexOf(message->ZStandZAid(), std::string("-"));
    if (at == StringUtils::kNotFound) return 0;
    return static_cast<std::int32_t>(at - 11);
}
