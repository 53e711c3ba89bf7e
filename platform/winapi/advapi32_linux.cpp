// Linux stand-ins for the registry functions that the launcher calls. The
// registry is a tree of files: key HKEY_CURRENT_USER\<key> is the directory
// $XDG_CONFIG_HOME/rtlib/registry/HKEY_CURRENT_USER/<key with \ as />
// (XDG_CONFIG_HOME defaulting to ~/.config), and value <name> of a key is the
// file <name> inside it. Every value is a text (REG_SZ) whose file holds it in
// UTF-8, as the file system names files, so that a path stored there is
// written as it is named; RegQueryValueExW gives it in UTF-16, as Windows
// does. Nothing is ever written there.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/winapi/support_linux.h"
#include "platform/winapi/winapi.h"

using winapi_linux::quoted;
using winapi_linux::trace;

// What an HKEY that RegOpenKeyExW gave points to.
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

// Reads the whole value file into `text`; false when there is none.
bool read_value(const std::string& file, std::string* text) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 0x3fffffff;
    if (whole) {
        text->resize(size_t(info.st_size));
        size_t done = 0;
        while (done < text->size()) {
            ssize_t got = read(fd, &(*text)[done], text->size() - done);
            if (got <= 0)
                break;
            done += size_t(got);
        }
        whole = done == text->size();  // else it changed under us
    }
    close(fd);
    return whole;
}

// The value's bytes (its text in UTF-16) into `data` when they fit into
// *size bytes; *size becomes their number either way.
LONG copy_value(const std::string& text, BYTE* data, DWORD* size) {
    std::u16string wide = winapi_linux::utf16(text);
    DWORD stored = DWORD(wide.size() * sizeof(WCHAR));
    if (data && stored > *size) {
        *size = stored;
        return ERROR_MORE_DATA;
    }
    if (data)
        memcpy(data, wide.data(), stored);
    *size = stored;
    return ERROR_SUCCESS;
}

const char* root_name(HKEY key) {
    return key == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "key";
}

}  // namespace

extern "C" {

LONG WINAPI RegOpenKeyExW(HKEY root, const WCHAR* sub_key, DWORD options, REGSAM access, HKEY* result) {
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
    trace("RegOpenKeyExW(%s, %s, %u, 0x%x) = %d", root_name(root), quoted(sub_key).c_str(), unsigned(options),
          unsigned(access), int(status));
    return status;
}

LONG WINAPI RegQueryValueExW(HKEY key, const WCHAR* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
    DWORD room = size ? *size : 0;
    LONG status;
    std::string directory = key_directory(key);
    std::string value = winapi_linux::utf8(name);
    if (reserved || (data && !size)) {
        status = ERROR_INVALID_PARAMETER;
    } else if (directory.empty()) {
        status = ERROR_INVALID_HANDLE;
    } else if (value.empty() || value.find('/') != std::string::npos) {
        status = ERROR_FILE_NOT_FOUND;  // the default value, or one no file can name
    } else {
        std::string text;
        DWORD unused = 0;
        status = read_value(directory + "/" + value, &text) ? copy_value(text, data, size ? size : &unused)
                                                             : ERROR_FILE_NOT_FOUND;
        if (status == ERROR_SUCCESS && type)
            *type = REG_SZ;
    }
    trace("RegQueryValueExW(key, %s, room=%u) = %d size=%u", quoted(name).c_str(), unsigned(room), int(status),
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
