// The image linker on objects compiled like the image code: how calls,
// routine addresses, constants and identifiers are bound, where the stubs go,
// what the routine map says, and which objects fail the link, with what line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "format/bytes.h"
#include "tools/linker/linker.h"

namespace picx::image::test {
namespace {

// The objects of a whole image, in link order.
const std::vector<std::string> kImageSources = {"calls_a.cpp", "calls_b.cpp", "constants.cpp", "helpers.S", "layout.S"};

ProgramDescription image_description() {
    ProgramDescription p = base_description();
    p.form.bytes.assign(16, 0xEE);
    p.form.handler_sites = {{4, "CallsTwice"}, {12, "UsesHelpers"}};
    return p;
}

class LinkedFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        Result<LinkedImage> result = link_image(image_description(), fixtures(kImageSources));
        ASSERT_TRUE(result) << result.error();
        linked_ = result.take();
    }

    const std::vector<uint8_t>& code() const { return linked_.image.code; }

    const RoutineAddress& routine(const std::string& name) const {
        for (const RoutineAddress& r : linked_.routines)
            if (r.name == name) return r;
        ADD_FAILURE() << "no routine " << name << " in the map";
        static const RoutineAddress none{"", 0, 0};
        return none;
    }
    uint32_t at(const std::string& name) const { return routine(name).code_offset; }
    uint32_t word(uint32_t offset) const { return load_u32le(&code().at(offset)); }

    // Whether some call or jmp rel32 inside `from` lands on `to`.
    bool transfers(const std::string& from, const std::string& to) const {
        const RoutineAddress& r = routine(from);
        for (uint32_t p = r.code_offset; p + 5 <= r.code_offset + r.size; ++p) {
            if ((code()[p] == 0xE8 || code()[p] == 0xE9) && p + 5 + word(p + 1) == at(to)) return true;
        }
        return false;
    }

    // The code offsets of the relocation entries of `target` inside a routine.
    std::vector<uint32_t> entries_in(const std::string& name, uint32_t target) const {
        const RoutineAddress& r = routine(name);
        std::vector<uint32_t> sites;
        for (uint32_t e : linked_.image.relocations) {
            const uint32_t site = relocation_offset(e);
            if (site >= r.code_offset && site < r.code_offset + r.size && relocation_target(e) == target) sites.push_back(site);
        }
        return sites;
    }

    LinkedImage linked_;
};

// Calls leave the compiler as PC-relative relocations with an addend of -4 in
// place; the linker must finish them, across objects and into the one kept
// copy of a COMDAT routine, without any relocation entry.
TEST_F(LinkedFixtures, CallsResolveAcrossObjectsAndIntoTheKeptComdatCopy) {
    EXPECT_TRUE(transfers("CallsTwice", "Twice"));
    EXPECT_TRUE(transfers("CallsTwice", "Shared"));
    EXPECT_TRUE(transfers("Twice", "Shared"));  // calls_b's own copy was dropped
    EXPECT_TRUE(transfers("_ZL6Hiddeni", "Twice"));
    EXPECT_TRUE(transfers("Third", "First"));
    EXPECT_EQ(1, std::count_if(linked_.routines.begin(), linked_.routines.end(),
                               [](const RoutineAddress& r) { return r.name == "Shared"; }));
    EXPECT_LT(at("Shared"), at("Twice"));  // the copy of calls_a, the first object
    EXPECT_TRUE(entries_in("CallsTwice", kTargetCode).empty());
    EXPECT_TRUE(entries_in("Twice", kTargetCode).empty());
}

// A routine's address is only known at load time: a target-3 entry whose
// stored value is the routine's code offset, whether the object named the
// routine (a global) or only its section (a file-local routine).
TEST_F(LinkedFixtures, AbsoluteRoutineAddressesGetCodeEntries) {
    const std::vector<uint32_t> global = entries_in("AddressOfTwice", kTargetCode);
    ASSERT_EQ(1u, global.size());
    EXPECT_EQ(at("Twice"), word(global[0]));

    const std::vector<uint32_t> local = entries_in("AddressOfHidden", kTargetCode);
    ASSERT_EQ(1u, local.size());
    EXPECT_EQ(at("_ZL6Hiddeni"), word(local[0]));
}

// Constants are bound to the const segment: target-1 entries holding the
// const offset plus the addend the code added, also as the memory operand of
// faddl (DC 05 disp32).
TEST_F(LinkedFixtures, ConstantReferencesGetConstEntries) {
    const std::vector<uint32_t> text = entries_in("AddressOfText", kTargetConst);
    ASSERT_EQ(1u, text.size());
    EXPECT_EQ(kConstText, word(text[0]));

    const std::vector<uint32_t> mark = entries_in("MarkBytes", kTargetConst);
    ASSERT_EQ(1u, mark.size());
    EXPECT_EQ(kConstMark + 8, word(mark[0]));

    const std::vector<uint32_t> seven = entries_in("AddSeven", kTargetConst);
    ASSERT_EQ(1u, seven.size());
    EXPECT_EQ(kConstSeven, word(seven[0]));
    EXPECT_EQ(0xDC, code()[seven[0] - 2]);
    EXPECT_EQ(0x05, code()[seven[0] - 1]);
}

// Identifiers are written in place and their sites listed, one list per kind;
// they get no relocation entry. Offsets inside UsesHelpers are in helpers.S.
TEST_F(LinkedFixtures, IdentifiersAreWrittenAndListedByKind) {
    const uint32_t u = at("UsesHelpers");
    const auto& fixups = linked_.image.fixups;
    EXPECT_EQ(std::vector<uint32_t>{u + 1}, fixups[kFixupUnitId]);
    EXPECT_EQ(std::vector<uint32_t>{u + 6}, fixups[kFixupDllCommand]);
    EXPECT_EQ(std::vector<uint32_t>{u + 26}, fixups[kFixupLibrary]);
    EXPECT_EQ(std::vector<uint32_t>{u + 21}, fixups[kFixupUnitType]);
    EXPECT_EQ(kUnitIdMainWindow, word(u + 1));
    EXPECT_EQ(kDllCommandMessageBoxA, word(u + 6));
    EXPECT_EQ(kUnitTypeWindow, word(u + 21));
    EXPECT_EQ(kLibraryApix, word(u + 26));
    EXPECT_TRUE(entries_in("UsesHelpers", kTargetConst).empty());
    EXPECT_TRUE(entries_in("UsesHelpers", kTargetCode).empty());
}

// The code ends in the twelve stubs, in the runtime's slot order, each
// `jmp *slot` bound by a target-0 entry; those entries close the list, and
// calls (PC32 and PLT32) and jumps into the stubs resolve.
TEST_F(LinkedFixtures, StubsEndTheCodeAndTheRelocationList) {
    const struct {
        const char* name;
        uint32_t slot;
    } order[] = {{"EndProgram", 0x24},      {"RunProgram", 0x28},         {"OpenStartWindow", 0x2C},
                 {"RegisterImageRoutine", 0x30}, {"FreeBlock", 0x20},   {"AllocBlock", 0x18},
                 {"CallCoreCommand", 0x0C}, {"RaiseRuntimeError", 0x00},  {"CallDllCommand", 0x04},
                 {"GetUnitProperty", 0x10}, {"SetUnitProperty", 0x14},    {"CallLibraryCommand", 0x08}};
    ASSERT_GE(code().size(), 72u);
    ASSERT_GE(linked_.image.relocations.size(), 12u);
    const uint32_t first = uint32_t(code().size()) - 72;
    const uint32_t* last_entries = &linked_.image.relocations[linked_.image.relocations.size() - 12];
    const RoutineAddress* last_routines = &linked_.routines[linked_.routines.size() - 12];
    for (uint32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(order[i].name);
        const uint32_t stub = first + 6 * i;
        EXPECT_EQ(0xFF, code()[stub]);
        EXPECT_EQ(0x25, code()[stub + 1]);
        EXPECT_EQ(order[i].slot, word(stub + 2));
        EXPECT_EQ(make_relocation(stub + 2, kTargetHelperTable), last_entries[i]);
        EXPECT_EQ(std::string("HelperSlot_") + order[i].name, last_routines[i].name);
        EXPECT_EQ(stub, last_routines[i].code_offset);
        EXPECT_EQ(6u, last_routines[i].size);
    }
    const uint32_t u = at("UsesHelpers");
    EXPECT_EQ(at("HelperSlot_CallDllCommand"), u + 15 + word(u + 11));
    EXPECT_EQ(at("HelperSlot_FreeBlock"), u + 20 + word(u + 16));
    EXPECT_EQ(at("HelperSlot_CallLibraryCommand"), u + 35 + word(u + 31));
}

// The map lists every routine of the kept code, file-local ones included and
// the dropped COMDAT copy not, in code order with the sizes the objects give.
TEST_F(LinkedFixtures, MapListsEveryRoutineInCodeOrder) {
    std::vector<std::string> names;
    for (const RoutineAddress& r : linked_.routines) names.push_back(r.name);
    names.resize(names.size() - 12);  // the stubs, checked above
    const std::vector<std::string> expected = {
        "Shared", "CallsTwice", "AddressOfTwice",                 // calls_a
        "Twice", "_ZL6Hiddeni", "AddressOfHidden",                // calls_b
        "AddressOfText", "MarkBytes", "AddSeven",                 // constants
        "UsesHelpers",                                            // helpers
        "First", "Second", "Third"};                              // layout
    EXPECT_EQ(expected, names);
    for (size_t i = 1; i < linked_.routines.size(); ++i) {
        const RoutineAddress& before = linked_.routines[i - 1];
        EXPECT_EQ(before.code_offset + before.size, linked_.routines[i].code_offset) << "gap or overlap after " << before.name;
    }
    EXPECT_EQ(35u, routine("UsesHelpers").size);
    EXPECT_EQ("0x0000001a 0x0000002c OnLinkClicked\n", format_routine_map({{"OnLinkClicked", 0x1a, 0x2c}}));
}

// The description's parts are tied to the code by name: the DllCommandTable
// holds const offsets, the form its handlers' code offsets, the header the
// entry routine's.
TEST_F(LinkedFixtures, DescriptionPartsNameCodeAndConstants) {
    const ProgramImage& image = linked_.image;
    ASSERT_EQ(1u, image.dll_commands.size());
    EXPECT_EQ(kConstUser32, image.dll_commands[0].library_name);
    EXPECT_EQ(kConstMessageBoxA, image.dll_commands[0].function_name);

    std::vector<uint8_t> form(16, 0xEE);
    store_u32le(&form[4], at("CallsTwice"));
    store_u32le(&form[12], at("UsesHelpers"));
    EXPECT_EQ(form, image.form_data);
    EXPECT_EQ(at("UsesHelpers"), image.entry_offset);

    std::vector<uint8_t> constants;
    for (const ConstantDecl& c : base_description().constants) constants.insert(constants.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(constants, image.const_data);
    EXPECT_EQ(std::vector<uint8_t>(52, 0), image.help_data);
    ASSERT_EQ(1u, image.libraries.size());
    EXPECT_EQ("rtlib", image.libraries[0].name);
}

// x86 code needs no alignment: sections go back to back whatever alignment
// they ask for, empty ones add nothing, .text.unlikely and .text.hot are code.
TEST(Linker, LaysSectionsOutWithoutPadding) {
    ProgramDescription p = base_description();
    p.entry_routine = "First";
    Result<LinkedImage> result = link_image(p, fixtures({"layout.S"}));
    ASSERT_TRUE(result) << result.error();
    const LinkedImage& linked = result.value();
    const std::vector<uint8_t> expected_code = {0xC3, 0x90, 0xC3, 0xE8, 0xF8, 0xFF, 0xFF, 0xFF, 0xC3};
    ASSERT_EQ(expected_code.size() + 72, linked.image.code.size());
    EXPECT_EQ(expected_code, std::vector<uint8_t>(linked.image.code.begin(), linked.image.code.begin() + 9));
    EXPECT_EQ("0x00000000 0x00000001 First\n0x00000001 0x00000002 Second\n0x00000003 0x00000006 Third\n",
              format_routine_map(std::vector<RoutineAddress>(linked.routines.begin(), linked.routines.begin() + 3)));
    EXPECT_EQ(12u, linked.image.relocations.size());  // the stubs' only
}

struct FailingLink {
    const char* why;
    std::vector<std::string> sources;
    std::vector<std::string> lines;
};

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

// What image code must not contain, each reported as one line naming the
// object, the symbol and the reason, with every problem of a link at once.
TEST(Linker, RejectsWhatTheImageCannotHold) {
    const FailingLink cases[] = {
        {"string literal", {"string_literal.cpp"},
         {"string_literal.o: Greeting: a compiler-made constant (a string or floating-point literal, or a table) in "
          "section .rodata.str1.1; image code names every constant by symbol"}},
        {"zeroed static variable", {"static_bss.cpp"},
         {"static_bss.o: _ZL7counter: a static variable in section .bss; image code has no data"}},
        {"initialised static variable", {"static_data.cpp"},
         {"static_data.o: _ZL4seed: a static variable in section .data; image code has no data"}},
        {"static constructor", {"static_constructor.cpp"},
         {"static_constructor.o: _GLOBAL__sub_I_static_constructor.cpp: start-up code (a static constructor) in "
          "section .text.startup._GLOBAL__sub_I_static_constructor.cpp; the image has no static initialisation",
          "static_constructor.o: .init_array: static initialisation in section .init_array; the image has none"}},
        {"undefined routine", {"undefined_call.cpp"},
         {"undefined_call.o: NotDefinedAnywhere: undefined symbol (in CallsMissing)"}},
        {"64-bit division", {"long_division.cpp"}, {"long_division.o: __divdi3: undefined symbol (in Divide)"}},
        {"identifier with an addend", {"identifier_addend.cpp"},
         {"identifier_addend.o: UnitId_MainWindow: arithmetic on identifier: addend 4 (in PassesNextId)"}},
        {"bad relocations", {"bad_references.S"},
         {"bad_references.o: Const_Seven: PC-relative reference to a constant (in BadReferences)",
          "bad_references.o: Const_Text: unsupported relocation R_386_GOTOFF (in BadReferences)",
          "bad_references.o: BadReferences: unsupported relocation R_386_16 (in BadReferences)"}},
        {"two strong definitions", {"calls_b.cpp", "duplicate_twice.cpp"},
         {"duplicate_twice.o: Twice: already defined in calls_b.o"}},
    };
    for (const FailingLink& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<ObjectFile> objects = fixtures(c.sources);
        objects.push_back(fixture("helpers.S"));  // the entry routine
        Result<LinkedImage> result = link_image(base_description(), objects);
        ASSERT_FALSE(result);
        EXPECT_EQ(joined(c.lines), result.error());
    }
}

struct FailingDescription {
    const char* why;
    void (*change)(ProgramDescription&);
    const char* line;
};

// The description names routines and constants that must exist, and may not
// claim a name an object defines.
TEST(Linker, RejectsDescriptionsThatNameWhatIsNotThere) {
    const FailingDescription cases[] = {
        {"missing entry routine", [](ProgramDescription& p) { p.entry_routine = "NoSuchEntry"; },
         "program description: NoSuchEntry: the entry routine is not a routine of the image code"},
        {"unknown handler", [](ProgramDescription& p) { p.form.handler_sites = {{0, "Missing"}}; },
         "program description: Missing: form event handler is not a routine of the image code"},
        {"handler site past the form", [](ProgramDescription& p) { p.form.handler_sites = {{14, "Twice"}}; },
         "program description: Twice: handler site 0xe lies past the end of the form (0x10 bytes)"},
        {"handler that is a constant", [](ProgramDescription& p) { p.form.handler_sites = {{0, "Const_Text"}}; },
         "program description: Const_Text: form event handler is not a routine of the image code"},
        {"unknown DLL-command constant", [](ProgramDescription& p) { p.dll_commands[0].function_constant = "Const_Nope"; },
         "program description: Const_Nope: DLL command 0 names a constant that is not declared"},
        {"constant named like a routine", [](ProgramDescription& p) { p.constants[0].symbol = "Twice"; },
         "calls_b.o: Twice: defined by the object and also declared by the program description"},
    };
    for (const FailingDescription& c : cases) {
        SCOPED_TRACE(c.why);
        ProgramDescription p = base_description();
        p.form.bytes.assign(16, 0);
        c.change(p);
        Result<LinkedImage> result = link_image(p, fixtures({"calls_a.cpp", "calls_b.cpp", "helpers.S"}));
        ASSERT_FALSE(result);
        EXPECT_EQ(c.line, result.error());
    }
}

}  // namespace
}  // namespace picx::image::test
