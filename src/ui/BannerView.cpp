/*
 * Shows a remote banner page in a text browser. loadWebView fetches the page over HTTPS on a
 * jthread, and the result is posted through the dispatcher to the main thread, where setHtml fills
 * the view. A shared alive_ flag, cleared by the destructor, keeps a posted page from reaching a
 * destroyed view. loadResource refuses every resource the page names, and clicked links open
 * outside the view.
 */
#include "ui/BannerView.h"

#include "app/MainThreadDispatcher.h"
#include "common/Log.h"
#include "config/HttpGet.h"
#include "ui/Dialogs.h"

#include <QUrl>

#include <cstdio>

namespace {

// A failed request is logged with its address and yields no page. The 10-second timeout and the
// stop token limit how long the loading thread waits.
std::optional<std::string> FetchOverHttps(const std::string& address, std::stop_token stop) {
    HttpRequest request;
    request.address = address;
    request.httpsOnly = true;
    request.timeout = std::chrono::milliseconds(10000);
    request.maxBodyBytes = 512 * 1024;
    request.stop = stop;
    HttpResponse response = HttpGet(request);
    if (!response.ok) {
        Log::Error("banner: " + address + " was not loaded: " + response.error);
        return std::nullopt;
    }
    return std::move(response.body);
}

}  // namespace

BannerView::BannerView(MainThreadDispatcher& dispatcher, QWidget* parent)
    : QTextBrowser(parent), dispatcher_(dispatcher), fetch_(FetchOverHttps) {
    setObjectName("webview");
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { Desktop::open(url); });
}

BannerView::~BannerView() {
    *alive_ = false;
    loader_.request_stop();
    if (loader_.joinable()) loader_.join();
}

std::string BannerView::bannerAddress(const std::string& configured, double storedSeconds) {
    char minutes[64];
    // Stored seconds become minutes with one decimal place: 90 seconds gives "1.5".
    std::snprintf(minutes, sizeof minutes, "%.1f", storedSeconds / 60.0);
    return configured + "?time_using=" + minutes + "&code=TM640";
}

void BannerView::loadWebView(const std::string& address, std::function<void()> loaded) {
    // This is reset first, so a rejected address leaves fetchStarted_ false and the current page
    // in place.
    fetchStarted_ = false;
    const auto parts = ParseWebAddress(address);
    if (!parts || parts->scheme != "https" || IsPlaceholderAddress(address)) return;
    // Only one loader runs at a time: a running one is stopped and joined before the next one
    // starts.
    if (loader_.joinable()) {
        loader_.request_stop();
        loader_.join();
    }
    fetchStarted_ = true;
    loader_ = std::jthread([this, address, loaded = std::move(loaded), alive = alive_,
                            fetch = fetch_](std::stop_token stop) {
        std::optional<std::string> page = fetch(address, stop);
        // A page that arrives after a stop request is dropped.
        if (!page || stop.stop_requested()) return;
        dispatcher_.post([this, alive, page = std::move(*page), loaded] {
            // The view was destroyed after this was posted, so nothing is touched.
            if (!*alive) return;
            setHtml(QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())));
            if (loaded) loaded();
        });
    });
}

QVariant BannerView::loadResource(int, const QUrl&) {
    // Nothing a banner page names is loaded: no pictures, no style sheets, no local files.
    return {};
}
