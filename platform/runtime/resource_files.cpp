// See resource_files.h.
#include "platform/runtime/resource_files.h"

#include "platform/peres/resource_files.h"
#include "platform/system/files.h"

namespace rtlib {

namespace {

using text::ProgramText;

// folder\name when the folder holds a regular file or folder of that name,
// matched without regard to case. The exact name is tried first: Windows
// finds it whatever its case, and so does Linux when the case is the same.
bool find_name(const ProgramText& folder, const std::string& name, bool want_folder, ProgramText* found) {
    const auto fits = [&](const ProgramText& path) {
        os::EntryKind kind;
        uint64_t size;
        return os::entry_kind(path, &kind, &size) && kind == (want_folder ? os::EntryKind::kFolder : os::EntryKind::kFile);
    };
    const ProgramText exact(folder.bytes + "\\" + name);
    if (fits(exact)) {
        *found = exact;
        return true;
    }
    std::vector<os::FolderEntry> entries;
    os::Failure why;
    if (!os::list_folder(folder, &entries, &why)) return false;
    for (const os::FolderEntry& entry : entries) {
        const bool kind_fits = entry.kind == (want_folder ? os::EntryKind::kFolder : os::EntryKind::kFile);
        if (kind_fits && picx::peres::same_name_ignoring_case(entry.name.bytes, name)) {
            *found = ProgramText(folder.bytes + "\\" + entry.name.bytes);
            return true;
        }
    }
    return false;
}

// The path without its last name; false when it has no folder part.
bool folder_of(const ProgramText& path, ProgramText* folder) {
    const size_t cut = text::last_separator(path.bytes);
    if (cut == std::string::npos || cut == 0) return false;
    *folder = ProgramText(path.bytes.substr(0, cut));
    return true;
}

}  // namespace

StubResourceFiles find_stub_resource_files(const ProgramText& path) {
    StubResourceFiles files;
    ProgramText full, folder;
    if (!os::full_path(path, &full)) full = path;
    const size_t cut = text::last_separator(full.bytes);
    const std::string name = cut == std::string::npos ? full.bytes : full.bytes.substr(cut + 1);
    files.mun_name = name + ".mun";
    if (!folder_of(full, &folder)) folder = ProgramText(".");

    std::vector<ProgramText> windows{folder};
    ProgramText above, system;
    if (folder_of(folder, &above)) windows.push_back(above);
    if (os::windows_folder(&system)) windows.push_back(system);
    for (const ProgramText& place : windows) {
        ProgramText resources, mun;
        if (find_name(place, "SystemResources", true, &resources) && find_name(resources, files.mun_name, false, &mun)) {
            files.found.push_back(mun);
            files.mun_found = true;
            break;
        }
    }
    const std::string language = picx::peres::language_folder(os::user_language());
    for (const std::string& each : picx::peres::resource_languages(language)) {
        ProgramText language_folder, mui;
        if (find_name(folder, each, true, &language_folder) && find_name(language_folder, name + ".mui", false, &mui)) {
            files.found.push_back(mui);
            break;
        }
    }
    return files;
}

}  // namespace rtlib
