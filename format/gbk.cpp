// UTF-8 to GBK through iconv (the build tools run on Linux only).
#include "format/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace picx {

Result<std::string> gbk_from_utf8(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return Result<std::string>::failure("iconv has no UTF-8 to GBK conversion");
    // GBK needs no more bytes than the UTF-8 it comes from, so this buffer cannot run out and one
    // iconv call is enough. A three-byte Chinese character gets 10 bytes and uses 2.
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in_ptr = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size();
    char* out_ptr = &out[0];
    size_t out_left = out.size();
    const size_t r = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    // Saved before iconv_close, which may overwrite errno.
    const int err = errno;
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) {
        // iconv leaves in_left at the bytes not yet converted, so the difference is the offset of
        // the sequence it stopped at.
        return Result<std::string>::failure(format_message("text \"%s\" cannot be written in GBK (%s at byte %zu)",
                                                           utf8.c_str(), err == EILSEQ ? "no such character" : "cut short",
                                                           utf8.size() - in_left));
    }
    // out_left is the unused tail: 10 - 8 keeps 2 bytes.
    out.resize(out.size() - out_left);
    return Result<std::string>::success(out);
}

std::string gbk(const std::string& utf8) {
    Result<std::string> r = gbk_from_utf8(utf8);
    if (!r) {
        std::fprintf(stderr, "picx: %s\n", r.error().c_str());
        std::exit(2);
    }
    return r.take();
}

}  // namespace picx
