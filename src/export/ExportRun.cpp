/*
 * Runs an export on a background thread and reports each file as written, failed or not reached.
 * start launches a jthread that calls run, which either writes the chosen tabs into a fresh folder
 * inside the chosen location (the folder named by device and time) or writes the current tab alone
 * to the chosen path. The listener hears progress during the run and receives the report at the
 * end. StepRunner holds the report, the step counter and the stop token for one run, and it begins
 * each file or media copy as a step only while no stop has been asked for. The planned count is
 * worked out up front from the same choices the steps use, so that notReached can compare it with
 * what was written.
 */
#include "export/ExportRun.h"

#include "common/FileName.h"
#include "common/FileUtils.h"
#include "common/Log.h"
#include "common/SafeFiles.h"
#include "export/ExportDates.h"
#include "export/MediaExporter.h"
#include "records/BrimleyAppDelegate.h"
#include "records/DeviceInfo.h"
#include "records/Photo.h"
#include "records/Video.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <span>

namespace {

// Which photos or videos a copy takes.
enum class MediaChoice {
    All,          // every item, the folder made even when there is none
    Ticked,       // isChecked 1, no folder without one
    NotUnticked,  // isChecked other than 0, the folder made even when there is none
};

// The photos or videos an export copies: every one the scan found, existing and deleted,
// whatever the photo browser shows at the moment.
template <class Record, class Source, class Name, class Taken>
std::vector<MediaExporter::Item> MediaItems(const SharedList<Record>& existing,
                                            const SharedList<Record>& deleted, MediaChoice choice,
                                            Source source, Name name, Taken taken) {
    // Both lists are read through snapshot(), existing items before deleted ones, and null records
    // are skipped. Ticked keeps only isChecked 1, while NotUnticked drops only 0, so any other
    // value counts as not unticked.
    std::vector<MediaExporter::Item> items;
    for (const SharedList<Record>* list : {&existing, &deleted})
        for (const auto& record : list->snapshot()) {
            if (!record) continue;
            const std::int32_t tick = record->isChecked();
            if (choice == MediaChoice::Ticked && tick != 1) continue;
            if (choice == MediaChoice::NotUnticked && tick == 0) continue;
            // source and name are member-function pointers called on the record. taken is a
            // callable, so a kind without a known time can supply none.
            items.push_back({((*record).*source)(), ((*record).*name)(), taken(*record)});
        }
    return items;
}

std::vector<MediaExporter::Item> PhotoItems(const BrimleyAppDelegate& state, MediaChoice choice) {
    return MediaItems(state.Photos, state.DeletedPhotos, choice, &Photo::PhotoUrl, &Photo::PhotoName,
                      [](const Photo& photo) { return photo.DateTaken(); });
}

std::vector<MediaExporter::Item> VideoItems(const BrimleyAppDelegate& state, MediaChoice choice) {
    // A video's time is not known to its record: its copy keeps the time it was made.
    return MediaItems(state.Videos, state.DeletedVideos, choice, &Video::VideoUrl, &Video::VideoName,
                      [](const Video&) { return OptString(); });
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// A photo's or video's name in the export folder ("Photos/IMG_0001.JPG").
std::string MediaFileName(const std::string& subfolder, const MediaExporter::Item& item) {
    // Used only for report.notReachedNames. The item's name is made safe and then fitted to the
    // file-name limit.
    return subfolder + "/" + FitFileName(MakeSafeFileName(item.fileName.value_or("")));
}

// Runs the steps of one export and keeps the report, the progress and the stop request.
class StepRunner {
public:
    StepRunner(ExportReport& report, std::size_t steps, std::stop_token stop,
               ExportListener* listener)
        : report_(report), steps_(steps), stop_(std::move(stop)), listener_(listener) {}

    // False, and the report marked cancelled, when a stop was asked for before this step.
    bool begin(const std::string& name) {
        // Checked before the step starts, so a stop between steps leaves the remaining steps
        // unbegun, and the caller lists them as not reached.
        if (stop_.stop_requested()) {
            report_.cancelled = true;
            return false;
        }
        name_ = name;
        // Steps are numbered from 1 in the progress reports. progress(0, 0) announces the step
        // before any item is done.
        ++step_;
        progress(0, 0);
        return true;
    }

    void add(ExportEntry entry) { report_.entries.push_back(std::move(entry)); }

    void copyMedia(const std::string& folder, const std::vector<MediaExporter::Item>& items,
                   bool createWhenEmpty) {
        auto copied =
            MediaExporter::CopyInto(folder, name_, items, createWhenEmpty, stop_,
                                    [&](std::size_t done) { progress(done, items.size()); });
        if (copied.stopped) report_.cancelled = true;
        // After a stop, the items from the number of returned entries onward are listed as not
        // reached: with 5 items and 2 entries, items 2, 3 and 4 are listed.
        for (std::size_t i = copied.entries.size(); copied.stopped && i < items.size(); ++i)
            report_.notReachedNames.push_back(MediaFileName(name_, items[i]));
        for (auto& e : copied.entries) add(std::move(e));
    }


private:
    void progress(std::size_t item, std::size_t items) {
        if (listener_) listener_->exportProgress({step_, steps_, name_, item, items});
    }

    ExportReport& report_;
    std::size_t step_ = 0;
    std::size_t steps_;
    std::stop_token stop_;
    ExportListener* listener_;
    std::string name_;
};

}  // namespace

std::size_t ExportReport::written() const {
    return static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const ExportEntry& e) { return e.status == ExportStatus::Written; }));
}

std::size_t ExportReport::notReached() const {
    const auto reached = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const ExportEntry& e) {
        return e.status == ExportStatus::Written || e.status == ExportStatus::AlreadyThere;
    }));
    // Failed entries also count as not reached: planned 10, with 6 written, 1 already there and 2
    // failed, gives 3. The result is 0 when more entries were reached than were planned.
    return planned > reached ? planned - reached : 0;
}

std::vector<ExportEntry> ExportReport::failures() const {
    std::vector<ExportEntry> failed;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(failed),
                 [](const ExportEntry& e) { return e.status == ExportStatus::Failed; });
    return failed;
}

ExportRun::ExportRun(BrimleyAppDelegate& state, std::vector<ExportFile> files)
    : state_(state), exporter_(state), files_(std::move(files)) {}

const ExportFile* ExportRun::fileOfTab(std::int32_t tab) const {
    // The first file with the tab wins; the result is nullptr when no file has it.
    for (const auto& file : files_)
        if (file.tab == tab) return &file;
    return nullptr;
}

ExportRun::~ExportRun() = default;

bool ExportRun::start(ExportRequest request, std::shared_ptr<ExportListener> listener) {
    std::lock_guard lock(startMutex_);
    // The refusal is decided under startMutex_, and running_ is set before the thread is launched,
    // so two racing starts cannot both launch a thread.
    if (running_.load()) return false;
    // The previous thread has finished its work; collect it before replacing it.
    if (thread_.joinable()) thread_.join();
    running_.store(true);
    // Assigning a new jthread is safe because the old one was joined above. The listener's shared
    // pointer lives in the lambda until the thread ends.
    thread_ = std::jthread(
        [this, request = std::move(request), listener = std::move(listener)](std::stop_token stop) {
            const ExportReport report = run(request, stop, listener.get());
            if (listener) listener->exportFinished(report);
            // running_ is cleared only after the listener has returned, and notify_all wakes every
            // caller of wait().
            running_.store(false);
            running_.notify_all();
        });
    return true;
}

void ExportRun::cancel() {
    std::lock_guard lock(startMutex_);
    // Holding startMutex_ keeps start from replacing thread_ during the call. A stop asked for
    // after a run has finished reaches only that finished thread, because the next start brings a
    // new jthread with its own stop source.
    thread_.request_stop();
}

void ExportRun::wait() {
    // Not from the listener: the export counts as running until its listener has returned.
    while (running_.load()) running_.wait(true);
}

ExportReport ExportRun::run(const ExportRequest& request, std::stop_token stop,
                            ExportListener* listener) const {
    if (request.location.empty()) {
        // Never fall back to the file system's root or the current folder.
        Log::Line(Log::Level::Warning) << "Export: no location chosen";
        // The report carries one failed entry for the empty location, so this failure is listed
        // like any other.
        return ExportReport{{}, {{request.location, ExportStatus::Failed, 0}}, false};
    }
    if (request.scope == ExportScope::CurrentTab) return runCurrentTab(request, stop, listener);
    return runInFolder(request, stop, listener);
}

// Counts files, not records. A records tab is one file when it has any record to write, the device
// information is one file when a device is known, and photos and videos count one per item under
// the given choice.
std::size_t ExportRun::filesToWrite(const ExportFile& file, bool onlyTicked) const {
    const MediaChoice media = onlyTicked ? MediaChoice::Ticked : MediaChoice::All;
    switch (file.kind) {
        case ExportFile::Kind::Photos:
            return PhotoItems(state_, media).size();
        case ExportFile::Kind::Videos:
            return VideoItems(state_, media).size();
        case ExportFile::Kind::DeviceInfo:
            return state_.deviceInfo.get() ? 1 : 0;
        case ExportFile::Kind::Records:
            return file.write && exporter_.RecordsToWrite(file.write, onlyTicked) > 0 ? 1 : 0;
    }
    return 0;
}

ExportReport ExportRun::runInFolder(const ExportRequest& request, std::stop_token stop,
                                    ExportListener* listener) const {
    const bool onlyTicked = request.scope == ExportScope::TickedRecords;
    std::vector<const ExportFile*> order;
    for (const auto& file : files_)
        if (!onlyTicked || file.tickable) order.push_back(&file);
    const std::shared_ptr<DeviceInfo> device = state_.deviceInfo.get();

    ExportReport report;
    // planned sums over the same files and media choice that the loop below uses, so notReached
    // measures exactly what a stop or a failure left out.
    for (const ExportFile* file : order) report.planned += filesToWrite(*file, onlyTicked);
    const OptString deviceName = device ? device->DeviceName() : OptString();
    const Date now = Clock::Now();
    // The chosen location, with its missing parents, is the user's; the dated folder inside it
    // is always made anew.
    std::error_code ignored;
    // Its error is ignored; only the failure of CreateFreshFolder below ends the export.
    std::filesystem::create_directories(request.location, ignored);
    Status made;
    int folderError = 0;
    // Names come from ExportFolderName by copy number, and it adds " (n)" only for copies above 1.
    const OptString folder = SafeFiles::CreateFreshFolder(
        request.location, [&](int copy) { return ExportFolderName(deviceName, now, copy); }, &made, &folderError);
    if (!folder) {
        // On failure, the report names the folder its first copy would have had, and the failed
        // entry carries the error number.
        report.folder = Join(request.location, ExportFolderName(deviceName, now));
        Log::Error("Export: cannot create the folder " + made.message());
        report.entries.push_back({report.folder, ExportStatus::Failed, 0, false, {}, folderError});
        return report;
    }
    report.folder = *folder;
    report.folderMade = true;

    // Inside the new folder nothing is ever replaced.
    const Exporter exporter(state_, CsvWriter::Placement::NewFileOnly);
    // Every chosen file is one step, so progress counts against order.size().
    StepRunner steps(report, order.size(), stop, listener);
    const MediaChoice media = onlyTicked ? MediaChoice::Ticked : MediaChoice::All;
    const auto recordsName = [&](const ExportFile& file) {
        return FitFileName(MakeSafeFileName(std::string(file.folderName) + request.extension));
    };
    // The first step not begun (a stop ends the export before it).
    std::size_t next = 0;
    for (; next < order.size(); ++next) {
        const ExportFile* file = order[next];
        if (file->kind == ExportFile::Kind::Photos) {
            if (!steps.begin("Photos")) break;
            steps.copyMedia(
                report.folder,
                PhotoItems(state_, media),
                !onlyTicked);
        } else if (file->kind == ExportFile::Kind::Videos) {
            if (!steps.begin("Videos")) break;
            steps.copyMedia(
                report.folder,
                VideoItems(state_, media),
                !onlyTicked);
        } else if (file->kind == ExportFile::Kind::DeviceInfo) {
            // Without a device, a default DeviceInfo still supplies the file name for the step and
            // for the NothingToWrite entry.
            const std::string name = device ? device->InfoFileName() : DeviceInfo().InfoFileName();
            if (!steps.begin(name)) break;
            const std::string path = Join(report.folder, name);
            int error = 0;
            if (!device)
                steps.add({path, ExportStatus::NothingToWrite, 0});
            else if (device->exportDeviceInfo(path, CsvWriter::Placement::NewFileOnly, &error))
                steps.add({path, ExportStatus::Written, DeviceInfo::kInfoFileLines});
            else
                steps.add({path, ExportStatus::Failed, 0, false, {}, error});
        } else if (file->write) {
            const std::string name = recordsName(*file);
            if (!steps.begin(name)) break;
            // write is an Exporter member-function pointer, called here on the local NewFileOnly
            // exporter rather than on exporter_.
            steps.add((exporter.*(file->write))(Join(report.folder, name), onlyTicked));
        }
    }
    // What a stop left unwritten, by name.
    for (std::size_t k = next; k < order.size(); ++k) {
        // The step that a stop interrupted is not listed again here: copyMedia already listed its
        // uncopied items, and next lies past that step because the following begin failed.
        const ExportFile& file = *order[k];
        if (file.kind == ExportFile::Kind::Photos || file.kind == ExportFile::Kind::Videos) {
            const bool photos = file.kind == ExportFile::Kind::Photos;
            for (const auto& item : photos ? PhotoItems(state_, media) : VideoItems(state_, media))
                report.notReachedNames.push_back(MediaFileName(photos ? "Photos" : "Videos", item));
        } else if (file.kind == ExportFile::Kind::DeviceInfo) {
            if (device) report.notReachedNames.push_back(device->InfoFileName());
        } else if (file.write && filesToWrite(file, onlyTicked) > 0) {
            // A records file is listed only when filesToWrite would have counted it in planned.
            report.notReachedNames.push_back(recordsName(file));
        }
    }
    // Written, or stopped part-way: the folder is now an ordinary folder of the user's.
    SafeFiles::OpenUpFolder(report.folder);
    return report;
}

ExportReport ExportRun::runCurrentTab(const ExportRequest& request, std::stop_token stop,
                                      ExportListener* listener) const {
    ExportReport report;
    // A tab export is a single step. An unknown tab returns an empty report with nothing planned.
    StepRunner steps(report, 1, stop, listener);
    const ExportFile* file = fileOfTab(request.currentTab);
    if (!file) return report;
    // The tab's own export writes every record, and every photo or video not unticked.
    if (file->kind == ExportFile::Kind::Photos)
        report.planned = PhotoItems(state_, MediaChoice::NotUnticked).size();
    else if (file->kind == ExportFile::Kind::Videos)
        report.planned = VideoItems(state_, MediaChoice::NotUnticked).size();
    else
        report.planned = filesToWrite(*file, false);
    if (file->kind == ExportFile::Kind::Photos || file->kind == ExportFile::Kind::Videos) {
        const bool photos = file->kind == ExportFile::Kind::Photos;
        if (!steps.begin(photos ? "Photos" : "Videos")) return report;
        // Media goes straight into the chosen location rather than a fresh folder, and that folder
        // is made even when no item is copied.
        steps.copyMedia(request.location,
                        photos ? PhotoItems(state_, MediaChoice::NotUnticked)
                               : VideoItems(state_, MediaChoice::NotUnticked),
                        true);
    } else if (file->kind == ExportFile::Kind::DeviceInfo) {
        if (!steps.begin(request.location)) return report;
        const std::shared_ptr<DeviceInfo> device = state_.deviceInfo.get();
        int error = 0;
        // The device information is written with the Replace placement, where the folder export
        // uses NewFileOnly.
        if (!device)
            steps.add({request.location, ExportStatus::NothingToWrite, 0});
        else if (device->exportDeviceInfo(request.location, CsvWriter::Placement::Replace, &error))
            steps.add({request.location, ExportStatus::Written, DeviceInfo::kInfoFileLines});
        else
            steps.add({request.location, ExportStatus::Failed, 0, false, {}, error});
    } else if (file->write) {
        // The tab's own export writes every record, ticked or not.
        if (!steps.begin(request.location)) return report;
        // Uses the member exporter_, built from the state alone, instead of the folder export's
        // NewFileOnly exporter.
        steps.add((exporter_.*(file->write))(request.location, false));
    }
    return report;
}

std::string ExportRun::ExportFolderName(const OptString& deviceName, Date when, int copy) {
    const std::string time = " - " + ExportDates::FolderTime(when);
    // The device name and the time are made safe together, and the device part is the safe result
    // minus the time's length. The copy number is added only above 1: copy 1 gives no suffix, and
    // copy 3 gives " (3)".
    const std::string whole = MakeSafeFileName(deviceName.value_or("") + time);
    // The device's part is cut, never the time or the copy's number.
    const std::string device = whole.substr(0, whole.size() - time.size());
    const std::string tail = time + (copy > 1 ? " (" + std::to_string(copy) + ")" : "");
    // The device part gets kMaxFileNameBytes minus the tail's bytes, taken by Utf8Prefix.
    return std::string(Utf8Prefix(device, kMaxFileNameBytes - tail.size())) + tail;
}

std::string ExportRun::ProposedFileName(std::int32_t tab, const std::string& extension,
                                        const DeviceInfo* device) const {
    const ExportFile* file = fileOfTab(tab);
    // Device information ignores proposedName and uses the info file's own name.
    if (file && file->kind == ExportFile::Kind::DeviceInfo)
        return device ? device->InfoFileName() : DeviceInfo().InfoFileName();
    // An unknown tab or an empty proposedName gives an empty name.
    if (!file || *file->proposedName == '\0') return "";
    return MakeSafeFileName(std::string(file->proposedName) + extension);
}
