// Linux stand-ins for the registry functions that the launcher calls. The
// registry is a tree of files: key HKEY_CURRENT_USER\<key> is the directory
// $XDG_CONFIG_HOME/rtlib/registry/HKEY_CURRENT_USER/<key with \ as />
// (XDG_CONFIG_HOME defaulting to ~/.config), and value <name> of a key is the
// file <name> inside it, whose bytes are the value's data. Nothing is ever
// written there; values carry no type.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/winapi/support_linux.h"
#include "platform/winapi/winapi.h"

using winapi_linux::quoted;
using winapi_linux::trace;

// What an HKEY that RegOpenKeyExA gave points to.
struct picx_key {
    std::string directory;
};

namespace {

// The predefined roots HKEY_CLASSES_ROOT to HKEY_CURRENT_CONFIG. Only
// HKEY_CURRENT_USER is kept; the others hold no keys here.
// NOTE: a key we open is a heap pointer, which is never one of these seven
// values in practice; Windows hands out small handle numbers instead.
bool is_predefined(HKEY key) {
    return uintptr_t(key) >= 0x80000000u && uintptr_t(key) <= 0x80000006u;
}

// The directory of a predefined root, or of a key we opened; empty when
// there is none.
std::string key_directory(HKEY key) {
    if (key == HKEY_CURRENT_USER) {
        const char* config = getenv("XDG_CONFIG_HOME");
        std::string base;
        if (config && *config) {
            base = config;
        } else {
            const char* home = getenv("HOME");
            if (!home || !*home)
                return std::string();
            base = std::string(home) + "/.config";
        }
        return base + "/rtlib/registry/HKEY_CURRENT_USER";
    }
    if (!key || is_predefined(key))
        return std::string();
    return key->directory;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads the whole value file into `data` when it fits into *size bytes.
LONG read_value(const std::string& file, BYTE* data, DWORD* size) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0x7fffffff) {
        close(fd);
        return ERROR_FILE_NOT_FOUND;
    }
    DWORD stored = DWORD(info.st_size);
    if (!data) {
        *size = stored;
        close(fd);
        return ERROR_SUCCESS;
    }
    if (stored > *size) {
        *size = stored;
        close(fd);
        return ERROR_MORE_DATA;
    }
    DWORD done = 0;
    while (done < stored) {
        ssize_t got = read(fd, data + done, stored - done);
        if (got <= 0)
            break;
        done += DWORD(got);
    }
    close(fd);
    if (done != stored)
        return ERROR_FILE_NOT_FOUND;  // it changed under us
    *size = stored;
    return ERROR_SUCCESS;
}

const char* root_name(HKEY key) {
    return key == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "key";
}

}  // namespace

extern "C" {

LONG WINAPI RegOpenKeyExA(HKEY root, const char* sub_key, DWORD options, REGSAM access, HKEY* result) {
    LONG status = ERROR_INVALID_PARAMETER;
    if (result) {
        *result = nullptr;
        std::string directory = key_directory(root);
        if (directory.empty()) {
            status = ERROR_INVALID_HANDLE;
        } else {
            if (sub_key && *sub_key)
                directory += "/" + winapi_linux::posix_path(sub_key);
            if (is_directory(directory)) {
                *result = new picx_key{directory};
                status = ERROR_SUCCESS;
            } else {
                status = ERROR_FILE_NOT_FOUND;
            }
        }
    }
    trace("RegOpenKeyExA(%s, %s, %u, 0x%x) = %d", root_name(root), quoted(sub_key).c_str(), unsigned(options),
          unsigned(access), int(status));
    return status;
}

LONG WINAPI RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    DWORD room = size ? *size : 0;
    LONG status;
    std::string directory = key_directory(key);
    std::string value = name ? name : "";
    if (reserved || (data && !size)) {
        status = ERROR_INVALID_PARAMETER;
    } else if (directory.empty()) {
        status = ERROR_INVALID_HANDLE;
    } else if (value.empty() || value.find('/') != std::string::npos) {
        status = ERROR_FILE_NOT_FOUND;  // the default value, or one no file can name
    } else {
        DWORD unused = 0;
        status = read_value(directory + "/" + value, data, size ? size : &unused);
        if (status == ERROR_SUCCESS && type)
            *type = REG_BINARY;
    }
    trace("RegQueryValueExA(key, %s, room=%u) = %d size=%u", quoted(name).c_str(), unsigned(room), int(status),
          size ? unsigned(*size) : 0u);
    return status;
}

LONG WINAPI RegCloseKey(HKEY key) {
    LONG status = ERROR_SUCCESS;
    if (!key)
        status = ERROR_INVALID_HANDLE;
    else if (!is_predefined(key))
        delete key;
    trace("RegCloseKey(key) = %d", int(status));
    return status;
}

}  // extern "C"
