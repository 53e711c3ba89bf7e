// The fixture objects (objects/, compiled like the image code) and the small
// program description that the linker tests link them with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/linker/linker.h"

namespace picx::image::test {

// The object compiled from objects/<source>, named "<stem>.o" in messages.
ObjectFile fixture(const std::string& source);
std::vector<ObjectFile> fixtures(const std::vector<std::string>& sources);

// Constants at these const offsets: Const_Text "ab" (0), Const_Mark the byte
// set "BM" (3), Const_Seven 7.0 (13), Const_User32 (21), Const_MessageBoxA
// (28); identifiers UnitId_MainWindow, DllCommand_MessageBoxA (2),
// Library_Apix (1), UnitType_Window; DLL command 0 = user32!MessageBoxA; the
// entry routine UsesHelpers (helpers.S); no form handlers.
ProgramDescription base_description();
constexpr uint32_t kConstText = 0;
constexpr uint32_t kConstMark = 3;
constexpr uint32_t kConstSeven = 13;
constexpr uint32_t kConstUser32 = 21;
constexpr uint32_t kConstMessageBoxA = 28;
constexpr uint32_t kUnitIdMainWindow = 0x52010001;
constexpr uint32_t kDllCommandMessageBoxA = 2;
constexpr uint32_t kLibraryApix = 1;
constexpr uint32_t kUnitTypeWindow = 0x00010001;

}  // namespace picx::image::test
