// The host name of the maker's web address; see web_address.h.
#include "tools/description/web_address.h"

namespace picx {

Result<std::string> web_address_host(const std::string& address) {
    using R = Result<std::string>;
    size_t start = std::string::npos;
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s(scheme);
        if (address.compare(0, s.size(), s) == 0) start = s.size();
    }
    if (start == std::string::npos) return R::failure("web address \"" + address + "\" does not start with http:// or https://");
    // Ends the authority first, so an '@' or ':' in the path or query is not taken for a
    // separator.
    const size_t authority_end = address.find_first_of("/?#", start);
    std::string host = address.substr(start, authority_end == std::string::npos ? std::string::npos : authority_end - start);
    const size_t at = host.rfind('@');
    if (at != std::string::npos) host.erase(0, at + 1);
    // Comes after the user part is gone; otherwise the colon before a password would be found
    // first.
    const size_t port = host.find(':');
    if (port != std::string::npos) host.erase(port);
    if (host.empty()) return R::failure("web address \"" + address + "\" names no host");
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return R::failure("web address \"" + address + "\" has a host name that is not plain ASCII letters, digits, dots and dashes");
    }
    return R::success(host);
}

}  // namespace picx
