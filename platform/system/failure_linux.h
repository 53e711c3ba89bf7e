// The system layer's own: a failed call's errno as a Failure (Linux).
#pragma once

#include <cerrno>
#include <cstring>

#include "platform/system/failure.h"

namespace rtlib::os {

// Codes that ask the same of the user share one kind, so a full disk and a used-up quota both read
// as kDiskFull. Anything unlisted, EIO for one, becomes kOther, and only the text then tells it
// apart.
inline Reason reason_of_errno(int error) {
    switch (error) {
        case ENOENT: return Reason::kMissing;
        case EACCES:
        case EPERM: return Reason::kDenied;
        case ETXTBSY:
        case EBUSY: return Reason::kInUse;
        case ENOSPC:
        case EDQUOT: return Reason::kDiskFull;
        case EROFS: return Reason::kReadOnly;
        case EISDIR: return Reason::kIsFolder;
        case ENOTDIR: return Reason::kNotFolder;
        case ELOOP: return Reason::kIsLink;
        case EEXIST: return Reason::kExists;
        case ENAMETOOLONG: return Reason::kTooLong;
        case EFBIG: return Reason::kTooLarge;
        default: return Reason::kOther;
    }
}

// The text is copied out of strerror's buffer, which a later call may overwrite.
inline Failure errno_failure(int error) { return Failure{reason_of_errno(error), std::strerror(error)}; }

}  // namespace rtlib::os
