/*
 * Derives a host identity from the network interfaces. ListLinkAddresses reads each link-level
 * address through getifaddrs, PrimaryMacAddress picks one Ethernet address from that list and
 * formats it, and getMacAddress joins the two. AnalyticsIdentity hashes that MAC text with a token
 * into a hex string. Separately, interfaceUtil::getInterfaces walks the interface index and asks
 * get_iface_address for each interface's IPv4 address as dotted text.
 */
#include "config/HostNetworkIdentity.h"

#include "common/Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

std::string FormatMacAddress(const std::array<std::uint8_t, 6>& b) {
    // Six bytes print as 17 characters, so 19 leaves room for the terminator.
    char text[19];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return text;
}

OptString PrimaryMacAddress(const std::vector<LinkAddress>& addresses) {
    std::vector<const LinkAddress*> candidates;
    for (const LinkAddress& a : addresses) {
        // Skips loopback, non-Ethernet link types and any address that is not exactly six bytes,
        // since the copy below takes six.
        if (a.loopback || a.hardwareType != ARPHRD_ETHER || a.bytes.size() != 6) continue;
        if (std::all_of(a.bytes.begin(), a.bytes.end(), [](std::uint8_t b) { return b == 0; }))
            continue;
        candidates.push_back(&a);
    }
    if (candidates.empty()) return std::nullopt;
    // Physical interfaces sort first, then by name: with br0 (no device) and eth0 (a device), eth0
    // wins although br0 sorts earlier by name; between two physical ones, eth0 beats eth1.
    const auto best = std::min_element(candidates.begin(), candidates.end(),
                                       [](const LinkAddress* x, const LinkAddress* y) {
                                           if (x->physical != y->physical) return x->physical;
                                           return x->interfaceName < y->interfaceName;
                                       });
    std::array<std::uint8_t, 6> bytes{};
    std::copy_n((*best)->bytes.begin(), 6, bytes.begin());
    return FormatMacAddress(bytes);
}

std::vector<LinkAddress> ListLinkAddresses() {
    std::vector<LinkAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        Log::Line(Log::Level::Error)
            << "network identity: the interfaces cannot be listed: " << std::strerror(errno);
        return out;
    }
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, ::freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only AF_PACKET entries carry the hardware address; the IPv4 and IPv6 entries for the
        // same interface are skipped.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        LinkAddress address;
        address.interfaceName = entry->ifa_name;
        address.hardwareType = link->sll_hatype;
        // Clamps the reported length to the size of the sll_addr field, so the copy never reads
        // past it.
        const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        address.bytes.assign(link->sll_addr, link->sll_addr + length);
        address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        std::error_code error;
        // An interface counts as physical when sysfs shows a device entry for it. A name with a
        // slash is refused, so the path stays under /sys/class/net. The error_code overload gives
        // false rather than throwing.
        address.physical =
            address.interfaceName.find('/') == std::string::npos &&
            std::filesystem::exists("/sys/class/net/" + address.interfaceName + "/device", error);
        out.push_back(std::move(address));
    }
    return out;
}

OptString getMacAddress() {
    return PrimaryMacAddress(ListLinkAddresses());
}

std::string AnalyticsIdentity(const OptString& macAddress, std::string_view token) {
    if (!macAddress) return "unknown ID";
    // The token comes first, then the MAC text. SHA-256 gives 32 bytes, so the result is 64
    // lowercase hex characters.
    const std::string input = std::string(token) + *macAddress;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "unknown ID";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

std::vector<std::string> interfaceUtil::getInterfaces() {
    std::vector<std::string> addresses;
    struct if_nameindex* names = ::if_nameindex();
    if (!names) {
        Log::Line(Log::Level::Error)
            << "network identity: the interfaces cannot be listed: " << std::strerror(errno);
        return addresses;
    }
    // The list ends at an entry whose index is zero. Interfaces without an IPv4 address add
    // nothing, so the result may be empty.
    for (const struct if_nameindex* entry = names; entry->if_index != 0 && entry->if_name;
         ++entry) {
        if (OptString address = get_iface_address(entry->if_name))
            addresses.push_back(std::move(*address));
    }
    ::if_freenameindex(names);
    return addresses;
}

OptString get_iface_address(const char* interfaceName) {
    if (!interfaceName) return std::nullopt;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Log::Line(Log::Level::Warning) << "socket: " << std::strerror(errno);
        return std::nullopt;
    }
    ifreq request{};
    // The request was zeroed, so copying at most IFNAMSIZ - 1 characters leaves the name
    // terminated.
    std::strncpy(request.ifr_name, interfaceName, IFNAMSIZ - 1);
    request.ifr_addr.sa_family = AF_INET;
    const int rc = ::ioctl(fd, SIOCGIFADDR, &request);
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (rc != 0) {
        // No IPv4 address on the interface: not a failure worth a line.
        if (error != EADDRNOTAVAIL)
            Log::Line(Log::Level::Warning)
                << "ioctl: " << interfaceName << ": " << std::strerror(error);
        return std::nullopt;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(&request.ifr_addr);
    // Converted to host order so the shifts take the octets most significant first: 0xC0A80105
    // prints as 192.168.1.5. Fifteen characters at most fit the 16-byte buffer.
    const std::uint32_t value = ntohl(address->sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (value >> 24) & 0xFF, (value >> 16) & 0xFF,
                  (value >> 8) & 0xFF, value & 0xFF);
    return text;
}
