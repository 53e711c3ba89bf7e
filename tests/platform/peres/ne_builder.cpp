// See ne_builder.h. The layout a 16-bit linker writes: DOS header, NE header
// at 0x40 (offset at 0x3C), the resource table right after the header, then
// the resident name table (the module name), the resources' bytes at the end.
#include "tests/platform/peres/ne_builder.h"

#include <map>
#include <string>

namespace picx::peres::testing {

namespace {

void u16_at(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void u16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

}  // namespace

void BuiltNe::put_u16(size_t at, uint16_t v) { u16_at(file, at, v); }

BuiltNe build_ne(const std::vector<FixtureResource>& resources, uint16_t shift) {
    BuiltNe out;
    std::vector<uint8_t>& f = out.file;
    f.assign(0x40, 0);
    f[0] = 'M';
    f[1] = 'Z';
    store_u32le(f.data() + 0x3C, 0x40);
    out.ne_at = 0x40;
    f.resize(0x80, 0);
    f[0x40] = 'N';
    f[0x41] = 'E';
    f[0x42] = 5;     // linker version
    f[0x43] = 10;
    f[0x40 + 0x36] = 2;  // target: Windows
    out.table_at = 0x80;

    // Types in the order they first appear, each with its resources.
    std::vector<ResourceId> types;
    std::vector<std::vector<size_t>> members;
    for (size_t i = 0; i < resources.size(); ++i) {
        size_t t = 0;
        while (t < types.size() && types[t] != resources[i].type) ++t;
        if (t == types.size()) {
            types.push_back(resources[i].type);
            members.emplace_back();
        }
        members[t].push_back(i);
    }
    size_t names_rel = 2 + 2;  // shift count, the list's closing 0
    for (const auto& m : members) names_rel += 8 + 12 * m.size();
    std::vector<uint8_t> names;
    std::map<std::string, uint16_t> name_offsets;
    const auto id_word = [&](const ResourceId& id) -> uint16_t {
        if (!id.named) return uint16_t(0x8000 | id.number);
        auto found = name_offsets.find(id.name);
        if (found != name_offsets.end()) return found->second;
        const uint16_t at = uint16_t(names_rel + names.size());
        names.push_back(uint8_t(id.name.size()));
        names.insert(names.end(), id.name.begin(), id.name.end());
        name_offsets[id.name] = at;
        return at;
    };

    std::vector<uint8_t> table;
    u16(table, shift);
    out.type_record_at.resize(resources.size());
    out.record_at.resize(resources.size());
    out.data_at.resize(resources.size());
    std::vector<size_t> length_field(resources.size());
    for (size_t t = 0; t < types.size(); ++t) {
        const size_t type_at = table.size();
        u16(table, id_word(types[t]));
        u16(table, uint16_t(members[t].size()));
        table.insert(table.end(), 4, 0);
        for (const size_t i : members[t]) {
            out.type_record_at[i] = out.table_at + type_at;
            out.record_at[i] = out.table_at + table.size();
            u16(table, 0);  // offset, set below
            u16(table, 0);  // length
            u16(table, 0x1030);  // moveable, pure, discardable
            u16(table, id_word(resources[i].name));
            table.insert(table.end(), 4, 0);
        }
    }
    u16(table, 0);
    out.names_at = out.table_at + table.size();
    table.insert(table.end(), names.begin(), names.end());
    table.push_back(0);
    f.insert(f.end(), table.begin(), table.end());

    // The resident name table: the module name, its ordinal 0, a closing 0.
    const size_t resident_at = f.size();
    const std::string module = "PICTURES";
    f.push_back(uint8_t(module.size()));
    f.insert(f.end(), module.begin(), module.end());
    u16(f, 0);
    f.push_back(0);
    const size_t after = f.size();
    std::vector<uint8_t>& h = f;
    const size_t ne = out.ne_at;
    u16_at(h, ne + 0x04, uint16_t(after - ne));     // entry table (empty)
    u16_at(h, ne + 0x22, uint16_t(out.table_at - ne));  // segment table (no segments)
    u16_at(h, ne + 0x24, uint16_t(out.table_at - ne));
    u16_at(h, ne + 0x26, uint16_t(resident_at - ne));
    u16_at(h, ne + 0x28, uint16_t(after - ne));     // module references (none)
    u16_at(h, ne + 0x2A, uint16_t(after - ne));     // imported names (none)
    u16_at(h, ne + 0x32, shift);
    f.push_back(0);  // the entry table's closing 0

    const size_t unit = size_t(1) << shift;
    for (size_t i = 0; i < resources.size(); ++i) {
        f.resize((f.size() + unit - 1) / unit * unit, 0);
        out.data_at[i] = f.size();
        const std::vector<uint8_t>& b = resources[i].bytes;
        f.insert(f.end(), b.begin(), b.end());
        f.resize((f.size() + unit - 1) / unit * unit, 0);
        u16_at(f, out.record_at[i], uint16_t(out.data_at[i] >> shift));
        u16_at(f, out.record_at[i] + 2, uint16_t((f.size() - out.data_at[i]) >> shift));
    }
    return out;
}

}  // namespace picx::peres::testing
