#include "host/TrustedProxies.h"

#include <charconv>

#include "host/HostText.h"

namespace virnhost {

namespace ip = boost::asio::ip;

namespace {

// The address's bytes with all but the first bits cleared.
template <typename Bytes>
Bytes Masked(Bytes bytes, unsigned bits) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned keep = bits >= 8 * (i + 1) ? 8
                              : bits > 8 * i      ? bits - 8 * static_cast<unsigned>(i)
                                                  : 0;
        bytes[i] = static_cast<unsigned char>(bytes[i] & (0xFF00u >> keep));
    }
    return bytes;
}

ip::address Network(const ip::address& address, unsigned bits) {
    if (address.is_v4()) return ip::address_v4(Masked(address.to_v4().to_bytes(), bits));
    return ip::address_v6(Masked(address.to_v6().to_bytes(), bits));
}

// One entry of X-Forwarded-For: an address, possibly with a port ("1.2.3.4:80", "[::1]:80").
bool ParseForwarded(std::string_view text, ip::address& address) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return false;
        text = text.substr(1, close - 1);
    } else if (text.find(':') == text.rfind(':') && text.find(':') != std::string_view::npos) {
        text = text.substr(0, text.find(':'));  // IPv4 with a port
    }
    boost::system::error_code ec;
    address = PlainAddress(ip::make_address(std::string(text), ec));
    return !ec;
}

// The comma-separated items of the header values, in order.
std::vector<std::string_view> Items(const std::vector<std::string_view>& values) {
    std::vector<std::string_view> items;
    for (std::string_view value : values) {
        for (;;) {
            const auto comma = value.find(',');
            items.push_back(TrimBlanks(value.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            value.remove_prefix(comma + 1);
        }
    }
    return items;
}

}  // namespace

ip::address PlainAddress(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

bool TrustedProxies::Add(std::string_view range) {
    const auto slash = range.find('/');
    boost::system::error_code ec;
    const ip::address address = PlainAddress(ip::make_address(std::string(range.substr(0, slash)), ec));
    if (ec) return false;
    const unsigned width = address.is_v4() ? 32 : 128;
    unsigned bits = width;
    if (slash != std::string_view::npos) {
        const std::string_view text = range.substr(slash + 1);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || bits > width)
            return false;
    }
    ranges_.push_back({Network(address, bits), bits});
    return true;
}

bool TrustedProxies::Trusts(const ip::address& address) const {
    const ip::address plain = PlainAddress(address);
    for (const Range& range : ranges_)
        if (range.network.is_v4() == plain.is_v4() && Network(plain, range.bits) == range.network)
            return true;
    return false;
}

std::string TrustedProxies::ClientAddress(const ip::address& peer,
                                          const std::vector<std::string_view>& forwardedFor) const {
    ip::address client = PlainAddress(peer);
    if (!Trusts(client)) return client.to_string();
    const std::vector<std::string_view> items = Items(forwardedFor);
    for (auto it = items.rbegin(); it != items.rend() && Trusts(client); ++it) {
        ip::address hop;
        if (!ParseForwarded(*it, hop)) break;
        client = hop;
    }
    return client.to_string();
}

bool TrustedProxies::ForwardedHttps(const ip::address& peer,
                                    const std::vector<std::string_view>& forwardedProto) const {
    if (forwardedProto.empty() || !Trusts(peer)) return false;
    const std::vector<std::string_view> items = Items(forwardedProto);
    return iequals(items.back(), "https");
}

}  // namespace virnhost
