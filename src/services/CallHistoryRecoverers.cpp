#include "services/CallHistoryRecoverers.h"

#include "carving/SqLiteTableSignatures.h"
#include "common/DateUtils.h"
#include "records/CallHistory.h"
#include "records/CallLog.h"
#include "records/Contact.h"
#include "records/RecordKey.h"
#include "services/LiveTableReader.h"
#include "services/SignatureFit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 10> kCallNames = {
    "address",      "date", "duration", "flags",    "id", "country_code",
    "network_code", "read", "name",     "answered"};
constexpr std::array<std::string_view, 10> kCallRecordNames = {
    "zaddress",  "zdate",     "zfacetimedata",     "zoriginated", "zduration",
    "zcalltype", "zanswered", "zios_country_code", "zunique_id",  "zname"};

template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Two listed calls are one find when everything the list shows of them agrees.
OptString ListedCallKey(const CallLog& call) {
    return RecordKey()
        .add(call.Address())
        .add(call.LocalTime())
        .add(std::int64_t{call.CallDuration()})
        .add(call.CallType())
        .add(call.CallMode())
        .take();
}

}  // namespace

CallHistorySQLiteRecovery::CallHistorySQLiteRecovery(ScanContext context)
    : ScanRecoverer(std::move(context)) {
    // A freed call row's content begins right behind its header, also in a freeblock.
    setFreeblockStartOffset(0);
}

void CallHistorySQLiteRecovery::setSignature(const std::string& path) {
    std::vector<TablePattern> own;
    // A layout of the call table that no pattern of the signature knows (iOS 10 and later) is
    // carved by the file's own schema.
    const std::vector<TablePattern> patterns = PatternsForFile(
        signatures(), path, {"HomeDomain", "CallHistory.storedata", "zcallrecord", store().table},
        SchemaPattern::LowerCaseName, context().stop);
    // The signature serves both call stores: each recoverer takes the patterns of its own names.
    for (const TablePattern& pattern : patterns) {
        const auto& mappings = pattern.AttributesMapping();
        if (std::any_of(mappings.begin(), mappings.end(), [&](const AttributesMapping& m) {
                return m.Name() && isOwnName(*m.Name());
            }))
            own.push_back(pattern);
    }
    setTablePatterns(std::move(own));
}

void CallHistorySQLiteRecovery::DoRecoveryPath(const std::string& path) {
    setSignature(path);
    liveCalls_.clear();
    const LiveTableReader file(path);
    // Where the schema no longer names the table, the rows of its width stand for its rows.
    const LiveTableReader::Layout layout = LiveTableReader::LayoutOf(tablePatterns());
    const auto& compared = store().partyTimeAndDuration;
    file.forEachRow(store().table, {compared.begin(), compared.end()}, &layout, [&](std::vector<ColumnValue>&& row) {
        liveCalls_.insert(CallKey(row[0].toText(), row[1].asDouble(), row[2].asInteger()));
    });
    liveRowIds_.reset(path, store().table, layout);
    liveUniqueIds_.clear();
    if (const char* statement = store().uniqueIds; statement && file.hasTable(store().table)) {
        SqliteResultSet ids = file.query(statement);
        while (ids.next())
            if (OptString id = ids.stringForColumn("id"); id && !id->empty())
                liveUniqueIds_.insert(UniqueIdKey(*id));
    }
    unnamed_.clear();
    listedByTime_.clear();
    for (const auto& listed : results().AllDeletedCallLog.snapshot()) indexListed(listed);
    AbstractSqLiteRecovery::DoRecoveryPath(path);
    // What told live calls from carved ones is not needed once the walk has ended.
    liveCalls_.clear();
    liveUniqueIds_.clear();
    liveRowIds_.reset({}, {});
    listedByTime_.clear();
}

std::string CallHistorySQLiteRecovery::CallKey(const OptString& address, double date,
                                               std::int64_t duration) {
    // The numbers first, each of a fixed width, then whether there is an address and its bytes.
    std::string key(sizeof date + sizeof duration, '\0');
    // Equal times make equal keys: -0 is +0, as the comparison of the numbers has it.
    if (date == 0.0) date = 0.0;
    std::memcpy(key.data(), &date, sizeof date);
    std::memcpy(key.data() + sizeof date, &duration, sizeof duration);
    key += address ? 'T' : 'N';
    if (address) key += *address;
    return key;
}

std::string CallHistorySQLiteRecovery::UniqueIdKey(std::string_view id) {
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string key(1, 'G');
    bool guid = id.size() == 36;
    for (std::size_t at = 0; guid && at < id.size(); ++at) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            guid = id[at] == '-';
            continue;
        }
        const auto high = hex.find(id[at]);
        const auto low = at + 1 < id.size() ? hex.find(id[at + 1]) : std::string_view::npos;
        guid = high != std::string_view::npos && low != std::string_view::npos;
        if (guid) key += static_cast<char>(high << 4 | low);
        ++at;
    }
    if (guid) return key;
    return std::string("T").append(id);
}

void CallHistorySQLiteRecovery::nameCalls() {
    // The address book's people are all listed first; their names are read once for all calls.
    context().contactsListed();
    // A store that gave no call (the other era's, mostly missing) reads no names.
    if (unnamed_.empty()) return;
    const ContactNamesByNumber names(results());
    for (const auto& log : unnamed_) log->setContactName(names.nameFor(log->Address()));
    unnamed_.clear();
}

std::shared_ptr<baseRecoveryObject> CallHistorySQLiteRecovery::GetNewRecoveryObject() {
    currentHasDate_ = false;
    currentHasAddress_ = false;
    currentDamaged_ = false;
    return std::make_shared<CallHistory>();
}

void CallHistorySQLiteRecovery::FillModel(std::int64_t column, const ColumnValue& object,
                                          const TablePattern& tablePattern) {
    // A value that a later cell took in part is no value of this call: it stays empty.
    if (!currentValueIsWhole()) return;
    if (object.isNull()) currentDamaged_ = true;
    const std::string* mapped = tablePattern.mappedName(column);
    auto* call = dynamic_cast<CallHistory*>(currentRecord().get());
    if (!mapped || !call || !isOwnName(*mapped)) return;
    // A blob where a text or number belongs whose bytes are no text: overwritten in part.
    if (object.isBlob() && !getStringFromValue(object)) currentDamaged_ = true;
    markCurrentMapped();
    const std::string& name = *mapped;
    if (name == "date" || name == "zdate") currentHasDate_ = object.isNumber();
    if (name == "address" || name == "zaddress") {
        const OptString number = getStringFromValue(object);
        currentHasAddress_ = number && !number->empty();
    }
    fillCall(*call, name, object);
}

bool CallHistorySQLiteRecovery::isOwnName(const std::string& name) const {
    return IsOneOf(kCallNames, name);
}

void CallHistorySQLiteRecovery::fillCall(CallHistory& call, const std::string& name,
                                         const ColumnValue& value) {
    if (name == "address") {
        call.setAddress(getStringFromValue(value));
    } else if (name == "date") {
        // Unix seconds.
        call.setDate(DateUtils::DateTimeToString(
            DateUtils::ConvertFromUnixTimeStampToDateTime(value.asDouble())));
        call.setOriginalDate(static_cast<double>(value.asInteger()));
    } else if (name == "duration") {
        call.setDuration(CallSeconds(value.asDouble()));
    } else if (name == "flags") {
        call.setFlags(static_cast<std::int32_t>(value.asInteger() & 0xFF));
    } else if (name == "id") {
        call.setContactRowId(value.asInteger());
    } else if (name == "country_code") {
        call.setMobileCountryCode(getStringFromValue(value));
    } else if (name == "network_code") {
        call.setMobileNetworkCode(getStringFromValue(value));
    } else if (name == "read") {
        call.setRead(static_cast<std::int32_t>(value.asInteger()) != 0);
    } else if (name == "answered") {
        if (value.isNumber()) call.setZAnswered(value.asInteger() != 0);
    } else if (name == "name") {
        auto contact = std::make_shared<Contact>();
        contact->setNickName(getStringFromValue(value));
        call.setContact(std::move(contact));
    }
}

const CallStoreLayout& CallHistorySQLiteRecovery::store() const {
    return kCallTableStore;
}

std::int32_t CallHistorySQLiteRecovery::verifyDataPosition(ByteView) {
    return kKeepPosition;
}

bool CallHistorySQLiteRecovery::isLiveCall(const CallHistory& call) const {
    // A record with the identifier of a live call is a copy of that call, however its other
    // columns were decoded (a copy read a few bytes off shows a wrong date and address).
    if (const OptString id = call.ZUniqueId(); id && liveUniqueIds_.contains(UniqueIdKey(*id)))
        return true;
    if (const auto rowId = currentRecordRowId(); rowId && liveRowIds_.holds(*rowId)) return true;
    return currentHasDate_ &&
           liveCalls_.contains(CallKey(call.Address(), call.OriginalDate(), call.Duration()));
}

void CallHistorySQLiteRecovery::addRecoveredObject() {
    auto call = std::dynamic_pointer_cast<CallHistory>(currentRecord());
    // A text that is no valid UTF-8 was overwritten in part: no call that was stored. A record
    // cut short by the end of its area or by a later cell keeps the values before the cut, and is
    // a call where its number and date are among them (the values after it stay empty); a copy
    // of a call listed already, whole, is not listed again.
    if (!call || !currentWasMapped() || currentDamaged_ || isLiveCall(*call) ||
        (!currentRecordIsComplete() && (!currentHasAddress_ || !currentHasDate_))) {
        // A call cut short that lost its number or date here may lie whole in an older image.
        leaveToOlderCopies();
        return;
    }
    // Numbered as the next entry of the deleted-calls list, which only this thread extends.
    // Named by the address book after the walk (DoRecoveryPath).
    std::shared_ptr<CallLog> log = call->generateCallLogObject(results(), ContactNamesByNumber());
    if (!log) return;
    const OptString address = log->Address();
    const OptString time = log->LocalTime();
    const auto sameTime = address && time ? listedByTime_.find({*address, *time}) : listedByTime_.end();
    // A call cut short is listed only where no call of its number and time is listed already.
    if (!currentRecordIsComplete() && sameTime != listedByTime_.end()) return;
    // A call is written when it begins and written again, longer, when it ends; the first copy
    // stays in free space with the same number and time. No phone places two calls to one number
    // in the same second: one is listed, the copy that lasted longest, in the first one's place.
    if (sameTime != listedByTime_.end() && !address->empty())
        for (auto& listed : sameTime->second) {
            if (!listed || listed->CallMode() != log->CallMode()) continue;
            if (log->CallDuration() > listed->CallDuration()) {
                log->setSlNo(listed->SlNo());
                results().AllDeletedCallLog.replaceItem(listed, log);
                results().DeletedCallLog.replaceItem(listed, log);
                std::replace(unnamed_.begin(), unnamed_.end(), listed, log);
                listed = log;
            }
            return;
        }
    const bool isNew = results().AllDeletedCallLog.appendUnlessKey(log, &ListedCallKey);
    if (!isNew) return;
    indexListed(log);
    unnamed_.push_back(log);
    ++results().DeletedCallLogCount;
    results().DeletedCallLog.append(log);
    if (refreshesWindow()) results().updateUIfoundRecoveredData();
}

void CallHistorySQLiteRecovery::indexListed(const std::shared_ptr<CallLog>& log) {
    if (!log) return;
    const OptString address = log->Address();
    const OptString time = log->LocalTime();
    if (address && time) listedByTime_[{*address, *time}].push_back(log);
}

std::int32_t CallHistorySQLiteRecovery::setRecoveryCount(std::int32_t count) {
    results().DeletedCallLogCount = count;
    return count;
}

std::int32_t CallHistorySQLiteRecovery::incrementRecoveryCount() {
    return ++results().DeletedCallLogCount;
}

// ---- The newer store ----

bool CallHistoryIos8Recovery::isOwnName(const std::string& name) const {
    return IsOneOf(kCallRecordNames, name);
}

void CallHistoryIos8Recovery::fillCall(CallHistory& call, const std::string& name,
                                       const ColumnValue& value) {
    call.setInCallStore(true);
    if (name == "zaddress") {
        call.setAddress(getStringFromValue(value));
    } else if (name == "zdate") {
        // Apple seconds; a value that is no date leaves the text unset.
        call.setDate(DateUtils::DateTimeToString(DateUtils::DoubleToIOSDateTime(value.asDouble())));
        call.setOriginalDate(value.asDouble());
    } else if (name == "zfacetimedata") {
        call.setZFaceTimeData(value.asInteger());
    } else if (name == "zoriginated") {
        call.setZOriginated(value.asInteger() != 0);
    } else if (name == "zduration") {
        // Fractions of a second: a call taken for a moment still lasted.
        call.setDuration(CallSeconds(value.asDouble()));
    } else if (name == "zcalltype") {
        call.setFlags(static_cast<std::int32_t>(value.asInteger()));
    } else if (name == "zios_country_code") {
        call.setMobileCountryCode(getStringFromValue(value));
    } else if (name == "zanswered") {
        if (value.isNumber()) call.setZAnswered(value.asInteger() != 0);
    } else if (name == "zunique_id") {
        call.setZUniqueId(getStringFromValue(value));
    } else if (name == "zname") {
        if (OptString shown = getStringFromValue(value); shown && !shown->empty()) {
            auto contact = std::make_shared<Contact>();
            contact->setNickName(std::move(shown));
            call.setContact(std::move(contact));
        }
    }
}

const CallStoreLayout& CallHistoryIos8Recovery::store() const {
    return kCallRecordStore;
}

// ---- Comparison with the live calls ----

void CallHistorySQLiteRecovery::filterMessages(const std::string& path) {
    KeepRecordsNotLive(*this, path, [this](const baseRecoveryObject& record) -> std::optional<LiveStatement> {
        const auto* call = RecordOf<CallHistory>(record);
        if (!call) return std::nullopt;
        return LiveCallLike(store(), call->Address(), call->OriginalDate(), call->Duration());
    });
}
