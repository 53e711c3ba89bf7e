// Loads the fixture objects named in the generated linker_fixtures.h.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "format/const_encoding.h"
#include "linker_fixtures.h"

namespace picx::image::test {

namespace {

// ".../objects/helpers.S.o" for "helpers.S".
std::string object_path(const std::string& source) {
    const std::string all = PICX_LINKER_FIXTURES;
    // The leading slash makes the whole file name match: "b.cpp" does not find
    // ".../calls_b.cpp.o".
    const std::string suffix = "/" + source + ".o";
    size_t begin = 0;
    // The list is split at semicolons. The last path has no semicolon after it, so its end is the
    // end of the list, and begin then moves one past the size and stops the loop.
    while (begin <= all.size()) {
        size_t end = all.find(';', begin);
        if (end == std::string::npos) end = all.size();
        const std::string path = all.substr(begin, end - begin);
        if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) return path;
        begin = end + 1;
    }
    return std::string();
}

}  // namespace

ObjectFile fixture(const std::string& source) {
    ObjectFile file;
    // Only the last extension is replaced, so "calls_b.cpp" becomes "calls_b.o", the name the
    // expected error lines of the linker tests start with.
    file.name = source.substr(0, source.rfind('.')) + ".o";
    const std::string path = object_path(source);
    std::ifstream in(path, std::ios::binary);
    // The failure is not fatal: the caller gets an object with a name and no bytes, and the test
    // goes on but counts as failed.
    if (path.empty() || !in) {
        ADD_FAILURE() << "no fixture object for " << source;
        return file;
    }
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return file;
}

std::vector<ObjectFile> fixtures(const std::vector<std::string>& sources) {
    std::vector<ObjectFile> files;
    for (const std::string& s : sources) files.push_back(fixture(s));
    return files;
}

ProgramDescription base_description() {
    ProgramDescription p;
    p.libraries.push_back(Library{"rtlib", "5b8e17c2a94f4d0e8c3361f0d2a7b94e", "5", "0", "core"});
    // The order and encoded sizes here give the kConst offsets in fixtures.h: 3 bytes for "ab"
    // with its NUL, 8 + 2 for the byte set, 8 for the double and 7 for "user32" put the last
    // constant at 28.
    p.constants = {
        {"Const_Text", encode_text("ab")},
        {"Const_Mark", encode_byte_set({0x42, 0x4D})},
        {"Const_Seven", encode_double(7.0)},
        {"Const_User32", encode_text("user32")},
        {"Const_MessageBoxA", encode_text("MessageBoxA")},
    };
    p.identifiers = {
        {"UnitId_MainWindow", kUnitIdMainWindow, kFixupUnitId},
        {"DllCommand_MessageBoxA", kDllCommandMessageBoxA, kFixupDllCommand},
        {"Library_Apix", kLibraryApix, kFixupLibrary},
        {"UnitType_Window", kUnitTypeWindow, kFixupUnitType},
    };
    p.dll_commands = {{"Const_User32", "Const_MessageBoxA"}};
    p.help.assign(52, 0);
    p.entry_routine = "UsesHelpers";
    return p;
}

}  // namespace picx::image::test
