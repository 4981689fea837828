// The fronts (reverse proxies, load balancers) whose forwarding headers the host believes. A request
// that arrives from one of them names its real client in X-Forwarded-For and its scheme in
// X-Forwarded-Proto; from anyone else those headers are the client's own words and change nothing.
//
// X-Forwarded-For is read from the right, the end that the trusted peer wrote: addresses of trusted
// proxies are skipped, and the first other address is the client (when every one is trusted, the
// leftmost is). A malformed entry stops the walk, so that a client cannot hide behind garbage: the
// last address read stands. X-Forwarded-Proto counts in its last value, the one the peer set.
//
//   TrustedProxies fronts;
//   fronts.Add("127.0.0.1");
//   fronts.Add("10.0.0.0/8");
//   fronts.ClientAddress(peer, {"203.0.113.9, 10.1.2.3"});   // "203.0.113.9"
#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace virnhost {

class TrustedProxies {
  public:
    // "ADDR" or "ADDR/BITS", IPv4 or IPv6; false (and nothing added) when the text is neither.
    bool Add(std::string_view range);
    bool Empty() const { return ranges_.empty(); }
    bool Trusts(const boost::asio::ip::address& address) const;

    // The client's address as text: the peer's own, unless the peer is trusted and X-Forwarded-For
    // (its header values, in the order received) names another.
    std::string ClientAddress(const boost::asio::ip::address& peer,
                              const std::vector<std::string_view>& forwardedFor) const;
    // Whether a trusted peer says the client spoke HTTPS to it (X-Forwarded-Proto values, in order).
    bool ForwardedHttps(const boost::asio::ip::address& peer,
                        const std::vector<std::string_view>& forwardedProto) const;

  private:
    struct Range {
        boost::asio::ip::address network;  // IPv4 or IPv6, host bits cleared
        unsigned bits;                     // prefix length
    };
    std::vector<Range> ranges_;
};

// An address in its plain form: an IPv4 address that arrived mapped into IPv6 ("::ffff:1.2.3.4") as
// IPv4, so that one range and one log form serve both.
boost::asio::ip::address PlainAddress(const boost::asio::ip::address& address);

}  // namespace virnhost
