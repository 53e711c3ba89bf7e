// Validating and binding the program image; see loader.h.
#include "platform/runtime/loader.h"

#include <algorithm>
#include <cstring>

#include "platform/system/os.h"
#include "format/value_model.h"

namespace rtlib {

using picx::ByteView;
using picx::Result;
using picx::format_message;
namespace img = picx::image;
namespace ui = picx::ui;

namespace {

// The runtime libraries this runtime provides, by name: library 0 must be the
// core. An image that asks for another library, a different identifier, or a
// newer version than we have is refused.
struct ProvidedLibrary {
    // Compared exactly, including case.
    const char* name;
    // Compared through same_identifier, which ignores the case of letters.
    const char* identifier;
    // An image must ask for exactly this major version.
    int major;
    // The highest minor version accepted; lower ones pass too.
    int minor;
};
// The core must stay first, because check_libraries compares the image's library 0 with entry 0.
constexpr ProvidedLibrary kProvidedLibraries[] = {
    {"rtlib", "5b8e17c2a94f4d0e8c3361f0d2a7b94e", 5, 0},
    {"apix", "C3A06D1F8E2B47A59D14B7E6F0852C31", 3, 0},
};

// Comparing the lengths first keeps `b[i]` inside the string. Only A to Z are folded, independent
// of the locale, so "5B8E" equals "5b8e".
bool same_identifier(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Reads an unsigned number, or gives -1 for an empty string, a character that is not a digit, or
// more than six digits, a limit that keeps the value far from overflow. "12" goes 0, 1, 12.
// Leading zeros count as digits and are accepted.
int decimal(const std::string& digits) {
    if (digits.empty() || digits.size() > 6) return -1;
    int v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

Result<bool> check_libraries(const std::vector<img::Library>& libraries) {
    using R = Result<bool>;
    // The empty list is tested first, so that element 0 exists when its name is read.
    if (libraries.empty() || libraries[0].name != kProvidedLibraries[0].name) {
        return R::failure("library 0 of the image is not the core runtime library rtlib");
    }
    for (size_t i = 0; i < libraries.size(); ++i) {
        const img::Library& lib = libraries[i];
        const ProvidedLibrary* provided = nullptr;
        for (const ProvidedLibrary& p : kProvidedLibraries) {
            if (lib.name == p.name) provided = &p;
        }
        if (provided == nullptr) return R::failure(format_message("library %zu: this runtime has no library named \"%s\"", i, lib.name.c_str()));
        if (!same_identifier(lib.identifier, provided->identifier)) {
            return R::failure(format_message("library %zu (%s): identifier %s is not the one this runtime provides", i, lib.name.c_str(), lib.identifier.c_str()));
        }
        const int major = decimal(lib.major), minor = decimal(lib.minor);
        // The provided major versions are positive, so a malformed major (-1) already fails the
        // comparison. A malformed minor would pass "greater than", hence its own test. With 3.0
        // provided, 3.0 passes, while 3.1 and 2.0 are refused.
        if (major != provided->major || minor < 0 || minor > provided->minor) {
            return R::failure(format_message("library %zu (%s): version %s.%s is not provided (this runtime has %d.%d)", i,
                                             lib.name.c_str(), lib.major.c_str(), lib.minor.c_str(), provided->major, provided->minor));
        }
    }
    return R::success(true);
}

// Compares with the listed offsets one by one instead of testing a range, so an offset between two
// slots is refused as well: 0x30 passes, 0x02 and 0x34 do not.
bool helper_slot_provided(uint32_t offset) {
#define PICX_IS_SLOT(slot, name) if (offset == slot) return true;
    PICX_HELPER_SLOTS(PICX_IS_SLOT)
#undef PICX_IS_SLOT
    return false;
}

// Every relocation names a target this runtime binds, a value inside that
// target, and a site of its own: no two 32-bit sites overlap, so each entry is
// applied exactly once whatever order the entries come in.
Result<bool> check_relocations(const img::ProgramImage& image) {
    using R = Result<bool>;
    // Keeps the entry's place in the image's list, which sorting would lose and the message needs.
    struct Site {
        uint32_t offset;
        size_t index;
    };
    std::vector<Site> sites;
    sites.reserve(image.relocations.size());
    for (size_t i = 0; i < image.relocations.size(); ++i) sites.push_back({img::relocation_offset(image.relocations[i]), i});
    std::sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.offset < b.offset; });
    for (size_t i = 1; i < sites.size(); ++i) {
        // Once sorted, comparing neighbours is enough to find an overlap, and the unsigned
        // difference cannot wrap. Sites at 0x10 and 0x14 just touch and pass; 0x10 and 0x13 share
        // a byte and fail, and so does the same offset listed twice.
        if (sites[i].offset - sites[i - 1].offset < 4) {
            return R::failure(format_message("relocations %zu and %zu overlap at code offset 0x%x", sites[i - 1].index, sites[i].index, sites[i].offset));
        }
    }
    for (size_t i = 0; i < image.relocations.size(); ++i) {
        const uint32_t entry = image.relocations[i];
        const uint32_t offset = img::relocation_offset(entry);
        const uint32_t target = img::relocation_target(entry);
        // Before binding, a site holds an offset within its target; the base is added later by
        // apply_relocations. The range checks below therefore have to run on the unbound code.
        const uint32_t value = picx::load_u32le(image.code.data() + offset);  // the reader checked offset + 4 <= size
        switch (target) {
            case img::kTargetHelperTable:
                if (!helper_slot_provided(value)) {
                    return R::failure(format_message("relocation %zu at code offset 0x%x: helper slot 0x%x is not provided", i, offset, value));
                }
                break;
            case img::kTargetConst:
                // An offset equal to the size is refused too, so with empty const data no
                // relocation to it can pass.
                if (value >= image.const_data.size()) {
                    return R::failure(format_message("relocation %zu at code offset 0x%x: const offset 0x%x lies outside the const data (0x%zx bytes)",
                                                     i, offset, value, image.const_data.size()));
                }
                break;
            case img::kTargetCode:
                if (value >= image.code.size()) {
                    return R::failure(format_message("relocation %zu at code offset 0x%x: code offset 0x%x lies outside the code (0x%zx bytes)",
                                                     i, offset, value, image.code.size()));
                }
                break;
            // Refusing the other targets here lets apply_relocations index its bases without a
            // check, and keeps it from adding a base of 0 that bind_image left unfilled.
            default:
                return R::failure(format_message("relocation %zu at code offset 0x%x has target %u, which this runtime does not bind", i, offset, target));
        }
    }
    return R::success(true);
}

// The identifiers written in the code must name what this image describes.
Result<bool> check_fixups(const img::ProgramImage& image, const ui::Form& form) {
    using R = Result<bool>;
    // Expects four bytes of code from `offset` on. It reads the image's unbound code, not the
    // mapped copy.
    auto value_at = [&](uint32_t offset) { return picx::load_u32le(image.code.data() + offset); };
    for (uint32_t offset : image.fixups[img::kFixupUnitId]) {
        const uint32_t id = value_at(offset);
        // The window's own id counts as known, whether or not the form's unit list contains it.
        bool known = id == form.window_id;
        for (const ui::UnitRecord& u : form.units) known = known || u.unit_id == id;
        if (!known) return R::failure(format_message("unit id 0x%08x at code offset 0x%x names no unit of the form", id, offset));
    }
    // The numbers checked here and in the next loop are indexes, so they must be smaller than the
    // list's size; the unit ids above and kinds below are looked up by value.
    for (uint32_t offset : image.fixups[img::kFixupDllCommand]) {
        if (value_at(offset) >= image.dll_commands.size()) {
            return R::failure(format_message("DLL command %u at code offset 0x%x is not declared", value_at(offset), offset));
        }
    }
    for (uint32_t offset : image.fixups[img::kFixupLibrary]) {
        if (value_at(offset) >= image.libraries.size()) {
            return R::failure(format_message("library number %u at code offset 0x%x is not in the library list", value_at(offset), offset));
        }
    }
    for (uint32_t offset : image.fixups[img::kFixupUnitType]) {
        // The kind has to occur among this form's units; one that the runtime supports but the
        // form does not use is refused.
        bool known = false;
        for (const ui::UnitRecord& u : form.units) known = known || u.kind == value_at(offset);
        if (!known) return R::failure(format_message("unit type 0x%08x at code offset 0x%x is not a kind of the form's units", value_at(offset), offset));
    }
    return R::success(true);
}

// Looks at the range alone: a handler must start before the code's end. Binding adds no base to
// these offsets, so they stay relative to the start of the code.
Result<bool> check_handlers(const ui::Form& form, uint32_t code_size) {
    for (const ui::UnitRecord& u : form.units) {
        for (const ui::EventBinding& e : u.events) {
            if (e.handler_offset >= code_size) {
                return Result<bool>::failure(format_message("unit 0x%08x: the handler of event %d at code offset 0x%x lies outside the code",
                                                            u.unit_id, e.event, e.handler_offset));
            }
        }
    }
    return Result<bool>::success(true);
}

// Copies up to the NUL into a string of its own, so the result does not depend on `const_data`
// staying alive.
std::string const_text(const std::vector<uint8_t>& const_data, uint32_t offset) {
    // The reader checked that a NUL follows inside the const data.
    return std::string(reinterpret_cast<const char*>(const_data.data() + offset));
}

}  // namespace

// Works in a fixed order: validate, map, copy, bind, protect. On success the caller holds the
// mapping and gives it back with release_image; on failure no mapping is left behind.
// `helper_table` has to lie at an address that fits 32 bits, and must outlive the image, whose
// code refers to it.
Result<BoundImage> bind_image(ByteView bytes, const void* helper_table) {
    using R = Result<BoundImage>;
    auto refused = [](const std::string& why) { return R::failure("the program image cannot be used: " + why); };

    // Validate: nothing below maps memory or changes state until all passed.
    Result<img::ReadImage> read = img::read_image(bytes);
    if (!read) return refused(read.error());
    BoundImage bound;
    // Moved into `bound` first, because `image` below is a reference into it and is used until the
    // end of the function.
    bound.read = read.take();
    const img::ProgramImage& image = bound.read.image;

    Result<ui::Form> form = ui::decode_form(ByteView(image.form_data));
    if (!form) return refused("form segment: " + form.error());
    bound.form = form.take();

    // All four checks run while the list is built, before the first result is looked at. None may
    // therefore rely on an earlier one having passed. When several fail, the first in this order
    // is reported.
    for (const Result<bool>& check : {check_libraries(image.libraries), check_relocations(image),
                                      check_fixups(image, bound.form), check_handlers(bound.form, static_cast<uint32_t>(image.code.size()))}) {
        if (!check) return refused(check.error());
    }
    for (const img::DllCommand& c : image.dll_commands) {
        // Keeps the order of the image's list, because CallDllCommand uses the command's number as
        // an index into this one.
        bound.dll_commands.push_back({const_text(image.const_data, c.library_name), const_text(image.const_data, c.function_name)});
    }

    // Map a private copy: constant data, then code from the next page on, so
    // that the constants can be read-only and only the code executable.
    constexpr size_t kPage = 4096;
    bound.const_size = static_cast<uint32_t>(image.const_data.size());
    bound.code_size = static_cast<uint32_t>(image.code.size());
    // Rounds up to whole pages, as protection applies to pages and constants and code need
    // different ones. 5000 bytes of constants take 8192, so the code starts at offset 8192, and
    // 100 bytes of code make 8292 in all. Without constants this is 0 and the code starts the
    // mapping.
    const size_t const_pages = (size_t(bound.const_size) + kPage - 1) / kPage * kPage;
    // At least one byte is reserved for code, so that even an image with neither constants nor
    // code maps something and the protection call below has a range.
    bound.pages_size = const_pages + std::max<size_t>(1, bound.code_size);
    bound.pages = static_cast<uint8_t*>(os::map_pages(bound.pages_size));
    if (bound.pages == nullptr) return refused("no memory to map the code");
    uint8_t* const_copy = bound.pages;
    uint8_t* code_copy = bound.pages + const_pages;
    // Copies of size 0 are skipped, since an empty vector's data pointer may be null, which memcpy
    // does not allow even for no bytes.
    if (bound.const_size != 0) std::memcpy(const_copy, image.const_data.data(), bound.const_size);
    if (bound.code_size != 0) std::memcpy(code_copy, image.code.data(), bound.code_size);

    // Bind: each entry adds its target's base to the value at its site.
    const uint32_t bases[8] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(helper_table)),
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(const_copy)), 0,
                               static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code_copy))};
    // Has to come after the copy and before the protection below, because it writes into the code.
    // `bases` is indexed by target number; check_relocations has let through only the targets that
    // have a base.
    apply_relocations(code_copy, image.relocations, bases);

    // From here on the copy is never written again.
    if ((const_pages != 0 && !os::protect_read_only(bound.pages, const_pages)) ||
        !os::protect_executable(code_copy, bound.pages_size - const_pages)) {
        // The pages are not yet owned by any caller, so a failure of either call must unmap them
        // here.
        os::unmap_pages(bound.pages, bound.pages_size);
        return refused("the code cannot be made executable");
    }
    // These two point into `pages` and are not released on their own.
    bound.const_data = const_copy;
    bound.code = code_copy;
    return R::success(std::move(bound));
}

// Adds to what the site holds, so it must run once per copy of the code: a second pass would add
// the bases again. The sum is 32-bit and wraps. A site holding 0x40 with a base of 0x08050000
// becomes 0x08050040. The checks on offsets and targets are check_relocations' and the reader's;
// none are made here.
void apply_relocations(uint8_t* code, const std::vector<uint32_t>& relocations, const uint32_t (&bases)[8]) {
    for (uint32_t entry : relocations) {
        uint8_t* site = code + img::relocation_offset(entry);
        picx::store_u32le(site, picx::load_u32le(site) + bases[img::relocation_target(entry)]);
    }
}

// Unmaps constants and code together, as they are one mapping. Clearing the pointers makes a
// second call do nothing. Addresses into the image kept elsewhere, such as registered routines or
// the heap's constant range, are not reset here.
void release_image(BoundImage& image) {
    if (image.pages != nullptr) os::unmap_pages(image.pages, image.pages_size);
    image.pages = nullptr;
    image.const_data = image.code = nullptr;
}

}  // namespace rtlib
