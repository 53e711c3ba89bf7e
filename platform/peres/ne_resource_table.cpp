// The NE resource table reader; see ne_resource_table.h.
//
//   DOS header "MZ" … u32 NE header offset at 0x3C
//   NE header "NE", u16 resource table offset at 0x24 and resident name
//              table offset at 0x26, both from the NE header's start
//   resource table: u16 alignment shift count, then type records
//     u16 type id (high bit set: a number, id & 0x7FFF; else the offset of
//         its name in the table), 0 ends the list
//     u16 resource count, u32 reserved
//     count × 12 bytes: u16 offset and u16 length, both in units of
//         1 << shift from the file's start; u16 flags; u16 id (as the type's);
//         u32 reserved
//   then the names: a length byte and that many bytes each.
//
// The resident name table follows the resource table in every linker's
// layout, so its offset, when larger, is where the table ends.
#include "platform/peres/ne_resource_table.h"

namespace picx::peres {
namespace {

constexpr uint32_t kTypeRecord = 8, kResourceRecord = 12;
constexpr uint16_t kNumbered = 0x8000;
// 1 << 16 units of 1 << 16 bytes already reach past any file picx reads.
constexpr uint16_t kLargestShift = 16;

class TableReader {
public:
    TableReader(ByteView file, uint64_t table_at, uint64_t table_end, pictures::WalkBound* work, ResourceTable& out)
        : file_(file), at_(table_at), end_(table_end), work_(work), out_(out) {}

    void run() {
        if (end_ - at_ < 2) {
            out_.problems.push_back(format_message("resource table: at offset %llu it has no room for its alignment shift count",
                                                   static_cast<unsigned long long>(at_)));
            return;
        }
        shift_ = load_u16le(file_.data + at_);
        if (shift_ > kLargestShift) {
            out_.problems.push_back(format_message("resource table: its alignment shift count %u is more than %u; no resource read",
                                                   shift_, kLargestShift));
            return;
        }
        out_.padding = (1u << shift_) - 1;
        uint64_t pos = at_ + 2;
        for (uint32_t index = 0;; ++index) {
            if (pos + 2 > end_) {
                out_.problems.push_back(format_message("resource table: its list of types runs past the table's end at offset %llu; "
                                                       "the rest skipped",
                                                       static_cast<unsigned long long>(end_)));
                return;
            }
            const uint16_t type_id = load_u16le(file_.data + pos);
            if (type_id == 0) return;
            if (!step(pos)) return;
            if (pos + kTypeRecord > end_) {
                out_.problems.push_back(format_message("resource table: the type record at offset %llu runs past the table's end; "
                                                       "the rest skipped",
                                                       static_cast<unsigned long long>(pos)));
                return;
            }
            const uint32_t claimed = load_u16le(file_.data + pos + 2);
            const uint64_t fit = (end_ - pos - kTypeRecord) / kResourceRecord;
            const uint32_t count = claimed > fit ? static_cast<uint32_t>(fit) : claimed;
            ResourceId type;
            if (!read_id(type_id, &type)) {
                out_.problems.push_back(format_message("resource table: the name of type %u lies outside the resource table; "
                                                       "its %u resources skipped",
                                                       index, count));
            } else if (!read_type(type, pos + kTypeRecord, claimed, count)) {
                return;
            }
            if (count < claimed) return;  // the table's end is reached
            pos += kTypeRecord + uint64_t(count) * kResourceRecord;
        }
    }

    void finish() {
        if (stopped_) {
            out_.problems.push_back(format_message("the resource step stopped at offset %llu: its table takes more walking "
                                                   "than any real file's",
                                                   static_cast<unsigned long long>(stopped_at_)));
        }
    }

private:
    // The resources of one type, its problems said in one line; false once
    // the bound is spent.
    bool read_type(const ResourceId& type, uint64_t records_at, uint32_t claimed, uint32_t count) {
        std::string first;
        uint32_t more = 0;
        const auto add = [&](std::string line) {
            if (first.empty()) first = std::move(line);
            else ++more;
        };
        bool going = true;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t record = records_at + uint64_t(i) * kResourceRecord;
            if (!step(record)) {
                going = false;
                break;
            }
            ResourceId name;
            if (!read_id(load_u16le(file_.data + record + 6), &name)) {
                add(type_word(type, true) + format_message(": the name of entry %u lies outside the resource table; skipped", i));
                continue;
            }
            const uint64_t offset = uint64_t(load_u16le(file_.data + record)) << shift_;
            const uint64_t length = uint64_t(load_u16le(file_.data + record + 2)) << shift_;
            if (offset > file_.size || length > file_.size - offset) {
                add(type_word(type) + " " + id_text(name) +
                    format_message(": its %llu bytes at offset %llu lie outside the file; skipped", static_cast<unsigned long long>(length),
                                   static_cast<unsigned long long>(offset)));
                continue;
            }
            out_.resources.push_back(Resource{type, name, 0, offset, ByteView(file_.data + offset, size_t(length))});
        }
        std::string line;
        if (count < claimed) {
            line = type_word(type, true) + format_message(": claims %u resources but only %u fit in the resource table; the rest skipped",
                                                          claimed, count);
        }
        if (!first.empty()) line += (line.empty() ? "" : "; ") + first;
        if (more != 0) line += format_message("; %u more %s of its type skipped", more, more == 1 ? "entry" : "entries");
        if (!line.empty()) out_.problems.push_back(std::move(line));
        return going;
    }

    // A number, or a name inside the table: its bytes as Latin-1, in UTF-8.
    bool read_id(uint16_t key, ResourceId* id) const {
        if ((key & kNumbered) != 0) {
            *id = ResourceId::of(static_cast<uint16_t>(key & ~kNumbered));
            return true;
        }
        const uint64_t name_at = at_ + key;
        if (name_at >= end_ || file_.data[name_at] > end_ - name_at - 1) return false;
        std::string name;
        for (uint64_t k = 1; k <= file_.data[name_at]; ++k) {
            const uint8_t c = file_.data[name_at + k];
            if (c < 0x80) {
                name += char(c);
            } else {
                name += char(0xC0 | (c >> 6));
                name += char(0x80 | (c & 0x3F));
            }
        }
        *id = ResourceId::of(std::move(name));
        return true;
    }

    bool step(uint64_t offset) {
        if (stopped_) return false;
        if (work_ == nullptr || work_->take()) return true;
        stopped_ = true;
        stopped_at_ = offset;
        return false;
    }

    ByteView file_;
    uint64_t at_, end_;  // the table's bytes in the file
    pictures::WalkBound* work_;
    ResourceTable& out_;
    uint16_t shift_ = 0;
    bool stopped_ = false;
    uint64_t stopped_at_ = 0;
};

}  // namespace

bool is_ne_image(ByteView file) {
    ByteReader r(file);
    const uint16_t mz = r.u16(0, "DOS signature");
    const uint32_t ne_at = r.u32(0x3C, "NE offset");
    const uint16_t signature = r.u16(ne_at, "NE signature");
    return !r.failed() && mz == 0x5A4D && signature == 0x454E;
}

Result<ResourceTable> read_ne_resource_table(ByteView file, pictures::WalkBound* work) {
    using R = Result<ResourceTable>;
    if (!is_ne_image(file)) return R::failure("not an NE image");
    ByteReader r(file);
    const uint64_t ne_at = r.u32(0x3C, "NE offset");
    const uint16_t table = r.u16(ne_at + 0x24, "resource table offset");
    const uint16_t resident = r.u16(ne_at + 0x26, "resident name table offset");
    if (r.failed()) return R::failure("NE header: " + r.error());
    ResourceTable out;
    out.file_size = file.size;
    if (table == resident) return R::success(std::move(out));  // no resource table
    const uint64_t table_at = ne_at + table;
    if (table_at >= file.size) {
        out.problems.push_back(format_message("resource table: its offset %llu lies outside the file", static_cast<unsigned long long>(table_at)));
        return R::success(std::move(out));
    }
    uint64_t table_end = file.size;
    if (resident > table && ne_at + resident < table_end) table_end = ne_at + resident;
    TableReader reader(file, table_at, table_end, work, out);
    reader.run();
    reader.finish();
    return R::success(std::move(out));
}

bool has_resource_table(ByteView file) { return is_pe_image(file) || is_ne_image(file); }

Result<ResourceTable> read_image_resources(ByteView file, pictures::WalkBound* work) {
    return is_ne_image(file) ? read_ne_resource_table(file, work) : read_resource_table(file, work);
}

}  // namespace picx::peres
