#include "app/ScanProgress.h"

#include <algorithm>
#include <cmath>

namespace {

// Before this share of the work is done, or this long into the scan, the pace says too little.
constexpr double kLeastFractionForEstimate = 0.05;
constexpr auto kLeastTimeForEstimate = std::chrono::seconds(2);

}  // namespace

std::string ScanProgress::LivePart(std::string_view typeName) {
    return "existing " + std::string(typeName);
}

std::string ScanProgress::DeletedPart(std::string_view typeName) {
    return "deleted " + std::string(typeName);
}

void ScanProgress::start(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    parts_.clear();
    started_ = now;
    begins_ = 0;
}

ScanProgress::Part& ScanProgress::partLocked(const std::string& name) {
    for (Part& part : parts_)
        if (part.name == name) return part;
    Part part;
    part.name = name;
    parts_.push_back(std::move(part));
    return parts_.back();
}

void ScanProgress::plan(const std::string& part, double weight) {
    std::lock_guard lock(mutex_);
    partLocked(part).weight = std::isfinite(weight) ? std::max(weight, 0.0) : 0.0;
}

void ScanProgress::begin(const std::string& part, std::string status) {
    std::lock_guard lock(mutex_);
    Part& p = partLocked(part);
    p.state = State::Running;
    p.status = std::move(status);
    p.begun = ++begins_;
}

void ScanProgress::advance(const std::string& part, double done) {
    std::lock_guard lock(mutex_);
    Part& p = partLocked(part);
    if (p.state == State::Ended || !std::isfinite(done)) return;
    // A part's share done never goes back.
    p.done = std::max(p.done, std::clamp(done, 0.0, 1.0));
}

OptString ScanProgress::end(const std::string& part) {
    std::lock_guard lock(mutex_);
    Part& p = partLocked(part);
    p.state = State::Ended;
    p.done = 1.0;
    return runningStatusLocked();
}

double ScanProgress::fractionLocked() const {
    double total = 0.0, done = 0.0;
    bool anyBegun = false, allEnded = true;
    for (const Part& p : parts_) {
        total += p.weight;
        done += p.weight * p.done;
        anyBegun = anyBegun || p.state != State::Waiting;
        allEnded = allEnded && p.state == State::Ended;
    }
    if (total <= 0.0) return anyBegun && allEnded ? 1.0 : 0.0;
    return std::clamp(done / total, 0.0, 1.0);
}

double ScanProgress::fraction() const {
    std::lock_guard lock(mutex_);
    return fractionLocked();
}

OptString ScanProgress::runningStatusLocked() const {
    const Part* last = nullptr;
    for (const Part& p : parts_)
        if (p.state == State::Running && (!last || p.begun > last->begun)) last = &p;
    if (!last) return std::nullopt;
    return last->status;
}

OptString ScanProgress::runningStatus() const {
    std::lock_guard lock(mutex_);
    return runningStatusLocked();
}

std::optional<std::int64_t> ScanProgress::remainingSeconds(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    const double f = fractionLocked();
    if (f >= 1.0) return 0;
    const auto elapsed = now - started_;
    if (f < kLeastFractionForEstimate || elapsed < kLeastTimeForEstimate) return std::nullopt;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<std::int64_t>(std::llround(seconds * (1.0 - f) / f));
}

double PageWalkPlan::total() const {
    double sum = std::max(afterWalks, 0.0);
    for (const double walk : walks) sum += std::max(walk, 0.0);
    return sum;
}

PageWalkPlan ScanProgress::CarvingPlan(ServiceIndex service) {
    switch (service) {
    case ServiceIndex::ServiceIndexMessages:
        // The handles, the message GUIDs (the unique index searched whole, a row for every
        // message), the chat GUIDs, the chat-handle and the chat-message links, and the
        // messages: every pattern of the message table tried at every position of the free
        // space, and the live rows read once more to tell copies; then the partners named.
        // Measured on a database of 300,000 messages, each walk against one read of the rows,
        // the walks side by side: the part takes as long as the messages' walk and a little.
        return {{2.2, 1.0, 0.85, 0.8, 1.15, 2.6}, 0.05, 2.7};
    default:
        return {};
    }
}

double PageWalkShare::walked(std::int64_t walked, std::int64_t pages) {
    std::lock_guard lock(mutex_);
    const double total = plan_.total();
    const std::size_t planned = total > 0.0 ? plan_.walks.size() : 0;
    const auto shareOf = [&](std::size_t walk) { return std::max(plan_.walks[walk], 0.0) / total; };
    const auto ended = static_cast<std::size_t>(ended_);
    // The walks of the plan that have ended; beyond the plan, halves of what it leaves.
    double before = 0.0;
    for (std::size_t i = 0; i < std::min(ended, planned); ++i) before += shareOf(i);
    const double left =
        (1.0 - before) * std::pow(0.5, static_cast<double>(ended > planned ? ended - planned : 0));
    if (pages <= 0) return 1.0 - left;
    const double done = std::clamp(static_cast<double>(walked) / static_cast<double>(pages), 0.0, 1.0);
    if (walked >= pages) ++ended_;
    if (ended < planned) return before + done * shareOf(ended);
    return 1.0 - left * (1.0 - 0.5 * done);
}

double PageWalkShare::walkedIn(std::size_t walk, std::int64_t walked, std::int64_t pages) {
    std::lock_guard lock(mutex_);
    const double total = plan_.total();
    if (total <= 0.0) return 0.0;
    doneIn_.resize(plan_.walks.size(), 0.0);
    if (walk < doneIn_.size()) {
        const double done =
            pages <= 0 || walked >= pages
                ? 1.0
                : std::clamp(static_cast<double>(walked) / static_cast<double>(pages), 0.0, 1.0);
        doneIn_[walk] = std::max(doneIn_[walk], done);
    }
    double share = 0.0;
    for (std::size_t i = 0; i < doneIn_.size(); ++i)
        share += std::max(plan_.walks[i], 0.0) / total * doneIn_[i];
    return share;
}
