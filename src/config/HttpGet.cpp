/*
 * Performs single HTTP GET requests through a libcurl opened at run time with dlopen, and reads
 * web addresses without it. HttpGet checks, in order, that the library loads, that the address
 * parses with an http or https scheme, and that httpsOnly allows it. It then sets up one easy
 * handle whose write and progress callbacks share a Transfer record: OnBody enforces the body
 * limit and OnProgress polls the stop token. ParseWebAddress splits out scheme and host for those
 * checks, and IsPlaceholderAddress uses it to match hosts under reserved example names.
 */
#include "config/HttpGet.h"

#include "common/Reachability.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <type_traits>

namespace {

// libcurl, opened on the first request rather than linked: a run that fetches nothing (a scan)
// does not map the library and the many it brings with it. The functions keep the header's
// own types. A system without it fetches nothing and says why.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The opened library, initialised once; null where it cannot be opened or lacks a function.
const Curl* OpenCurl() {
    // A function-local static, so loading runs once even with concurrent callers. Its result is
    // kept, null included, so a library that failed to load is not tried again.
    static const Curl* const curl = []() -> const Curl* {
        void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static Curl api;
        bool complete = true;
        // Each symbol is cast to the exact pointer type of its field; one missing symbol makes the
        // whole table unusable.
        const auto load = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                dlsym(library, name));
            complete = complete && function != nullptr;
        };
        load(api.global_init, "curl_global_init");
        load(api.easy_init, "curl_easy_init");
        load(api.easy_setopt, "curl_easy_setopt");
        load(api.easy_perform, "curl_easy_perform");
        load(api.easy_getinfo, "curl_easy_getinfo");
        load(api.easy_strerror, "curl_easy_strerror");
        load(api.easy_cleanup, "curl_easy_cleanup");
        // The library stays open for the life of the process, as a linked one would.
        if (!complete) return nullptr;
        // curl_global_init runs once here, before any handle is created.
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &api;
    }();
    return curl;
}

// Shared by OnBody and OnProgress through the user pointers handed to libcurl; it lives on
// HttpGet's stack for the whole transfer.
struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
    std::stop_token stop;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // With a 1048576-byte limit, 1048000 bytes already held and a chunk of 1000, the sum 1049000
    // exceeds the limit. None of the chunk is kept, and the transfer fails with a write error;
    // tooLarge tells HttpGet why.
    if (transfer.body.size() + bytes > transfer.limit) {
        transfer.tooLarge = true;
        return 0;  // ends the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK. The token is only
    // checked when libcurl calls back, so a stop takes effect at the next progress call.
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool EndsWithLabel(const std::string& host, std::string_view domain) {
    if (host == domain) return true;
    return host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

std::optional<WebAddressParts> ParseWebAddress(std::string_view address) {
    // scheme ":" ["//" [userinfo "@"] host [":" port]] path ["?" query] ["#" fragment]; an
    // address with a space or a control character is none.
    if (address.empty() || std::any_of(address.begin(), address.end(), [](unsigned char c) {
            return c <= 0x20 || c == 0x7f;
        }))
        return std::nullopt;
    const auto isAlpha = [](unsigned char c) { return std::isalpha(c) != 0; };
    const std::size_t colon = address.find(':');
    // The scheme must start with a letter and hold only letters, digits, plus, minus and dot, so
    // :x or 1a:x is none.
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(address[0])) return std::nullopt;
    for (const unsigned char c : address.substr(0, colon))
        if (!isAlpha(c) && !std::isdigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    WebAddressParts parts;
    parts.scheme = Lower(std::string(address.substr(0, colon)));
    const std::string_view rest = address.substr(colon + 1);
    // Without //, the address has no host: mailto:x yields scheme mailto and an empty host.
    if (rest.substr(0, 2) != "//") return parts;
    const std::optional<Reachability::Authority> authority = Reachability::AuthorityOf(rest.substr(2));
    if (!authority) return std::nullopt;
    const std::string_view host = authority->host;
    const std::string_view port = authority->port;
    if (host.starts_with('[')) {
        // An IPv6 literal, kept with its brackets.
        for (const unsigned char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(c) && c != ':' && c != '.') return std::nullopt;
    } else {
        for (const unsigned char c : host)
            if (!std::isalnum(c) && std::string_view("-._~%!$&'()*+,;=").find(static_cast<char>(c)) ==
                                         std::string_view::npos)
                return std::nullopt;
    }
    // The port may be empty or up to five digits; its numeric range is not checked, so 99999
    // passes.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(),
                                        [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    // Lowercased so that host comparisons ignore case: Example.COM. ends as example.com.
    parts.host = Lower(std::string(host));
    // A trailing dot names the same host.
    while (!parts.host.empty() && parts.host.back() == '.') parts.host.pop_back();
    return parts;
}

bool IsPlaceholderAddress(std::string_view address) {
    const auto parts = ParseWebAddress(address);
    // An address that does not parse is not treated as a placeholder.
    if (!parts) return false;
    for (std::string_view domain :
         {"example.com", "example.net", "example.org", "example", "invalid", "test"})
        if (EndsWithLabel(parts->host, domain)) return true;
    return false;
}

HttpResponse HttpGet(const HttpRequest& request) {
    HttpResponse response;
    const Curl* api = OpenCurl();
    if (!api) {
        response.error = std::string("the network library (") + kCurlLibrary + ") cannot be opened";
        return response;
    }
    const auto parts = ParseWebAddress(request.address);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http")) {
        response.error = "not a web address: " + request.address;
        return response;
    }
    if (request.httpsOnly && parts->scheme != "https") {
        response.error = "refused, not an https address: " + request.address;
        return response;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api->easy_init(), api->easy_cleanup);
    if (!curl) {
        response.error = "cannot start a request";
        return response;
    }
    Transfer transfer;
    transfer.limit = request.maxBodyBytes;
    transfer.stop = request.stop;
    const char* protocols = request.httpsOnly ? "https" : "http,https";
    // Clamped to at least 1 ms, because libcurl reads a zero timeout as no limit at all.
    const long timeoutMs = static_cast<long>(std::max<std::int64_t>(1, request.timeout.count()));

    CURL* c = curl.get();
    api->easy_setopt(c, CURLOPT_URL, request.address.c_str());
    api->easy_setopt(c, CURLOPT_HTTPGET, 1L);
    api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The same protocol list governs redirects, so an https-only request cannot be redirected to
    // http; at most three redirects are followed.
    api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    api->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
    api->easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    api->easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    api->easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress must be switched on, or the transfer-info callback, and with it the stop check, is
    // never called.
    api->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    api->easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    api->easy_setopt(c, CURLOPT_USERAGENT, "Torvane");

    const CURLcode result = api->easy_perform(c);
    // The status is read even when the transfer failed, so a failed response may still carry the
    // code the server sent, or 0 if none came.
    api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    if (result != CURLE_OK) {
        // tooLarge is checked first, because the body-limit abort reports as a write error, not as
        // a callback abort.
        if (transfer.tooLarge)
            response.error =
                "the answer is larger than " + std::to_string(request.maxBodyBytes) + " bytes";
        else if (result == CURLE_ABORTED_BY_CALLBACK)
            response.error = "stopped";
        else
            response.error = api->easy_strerror(result);
        return response;
    }
    // A completed transfer with a non-2xx status is still a failure, and its body is dropped.
    if (response.status < 200 || response.status > 299) {
        response.error = "HTTP status " + std::to_string(response.status);
        return response;
    }
    response.ok = true;
    response.body = std::move(transfer.body);
    return response;
}
