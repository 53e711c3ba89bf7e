// The PE resource table reader; see resource_table.h.
//
//   DOS header "MZ" … u32 PE offset at 0x3C
//   "PE\0\0", COFF header (machine, section count, optional header size)
//   optional header: magic 0x10B (PE32) or 0x20B (PE32+), data directories;
//                    directory 2 is the resource table (RVA, size)
//   section table: 40 bytes per section (VA, virtual size, raw size, raw offset)
//   resource tree: directory = 16-byte header with named and numbered entry
//                  counts, then 8-byte entries (id or name offset | 1<<31,
//                  subdirectory offset | 1<<31, or data entry offset);
//                  data entry = RVA, size, code page, reserved
//
// Tree offsets are relative to the tree's start; data entries hold RVAs.
#include "platform/peres/resource_table.h"

#include <algorithm>
#include <deque>
#include <set>

namespace picx::peres {
namespace {

constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kDirectoryHeader = 16, kDirectoryEntry = 8, kDataEntry = 16, kSectionHeader = 40;
constexpr uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr uint32_t kResourceDirectory = 2;
// Names are kept up to this many units (see TreeWalk::read_id).
constexpr uint16_t kLongestName = 256;

uint16_t le16(const uint8_t* p) { return uint16_t(load_u16le(p)); }

struct Section {
    uint32_t address = 0;   // RVA of its first byte
    uint64_t raw_at = 0;    // file offset of its first byte
    uint32_t readable = 0;  // bytes that both the file and the section hold
};

// The file as the loader would lay it out, as far as resources need it.
class ImageMap {
public:
    explicit ImageMap(ByteView file) : file_(file) {}

    void add(uint32_t address, uint32_t virtual_size, uint32_t raw_size, uint32_t raw_at) {
        // Past its raw data a section is zeros in memory, which no resource
        // can be read from; a virtual size of 0 means the raw size.
        uint64_t readable = virtual_size != 0 && virtual_size < raw_size ? virtual_size : raw_size;
        if (raw_at >= file_.size) readable = 0;
        else if (readable > file_.size - raw_at) readable = file_.size - raw_at;
        sections_.push_back(Section{address, raw_at, static_cast<uint32_t>(readable)});
    }

    // The file offset of [rva, rva + size) when one section's file bytes hold
    // it whole; *room receives how many bytes that section holds from rva on.
    bool locate(uint32_t rva, uint32_t size, uint64_t* at, uint32_t* room = nullptr) const {
        for (const Section& s : sections_) {
            if (rva < s.address || uint64_t(rva) - s.address >= s.readable) continue;
            const uint32_t into = rva - s.address;
            if (size > s.readable - into) continue;
            *at = s.raw_at + into;
            if (room != nullptr) *room = s.readable - into;
            return true;
        }
        return false;
    }

    ByteView view(uint64_t at, size_t size) const { return ByteView(file_.data + at, size); }

private:
    ByteView file_;
    std::vector<Section> sections_;
};

std::string utf8_from_utf16(ByteView units) {
    std::string out;
    auto put = [&out](uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    const size_t count = units.size / 2;
    const auto unit = [&units](size_t k) { return load_u16le(units.data + 2 * k); };
    for (size_t i = 0; i < count;) {
        const uint32_t c = next_utf16(unit, count, &i);
        put(is_surrogate(c) ? 0xFFFD : c);  // an unpaired surrogate
    }
    return out;
}

// Where a directory or an entry is in the tree, for problem lines. The ids
// belong to entries of directories already read, which stay where they are.
struct TreePath {
    const ResourceId* type = nullptr;
    const ResourceId* name = nullptr;

    std::string text() const {
        if (type == nullptr) return "resource table";
        if (name == nullptr) return type_word(*type, true);
        return type_word(*type) + " " + id_text(*name);
    }
};

// The problems of one directory's entries, said as one line: a damaged
// directory could otherwise fill the output with a line per entry. Data that
// lies outside the file's sections (a cut file) is one of them too: a sound
// language directory holds one entry, and a damaged one as many as its count
// claims.
struct DirectoryProblems {
    std::string first;
    uint32_t more = 0;

    void add(std::string line) {
        if (first.empty()) first = std::move(line);
        else ++more;
    }
};

// The walk reads the directories level by level and only then hands out
// the resources in the tree's order (type, name, language). Level by level,
// every directory of a level is known before any of them is read, so a
// directory's entries can be bounded by the next structure the tree is
// known to hold: a count raised by damage then costs nothing but its line,
// where reading on would take other directories' entries for its own.
class TreeWalk {
public:
    TreeWalk(const ImageMap& map, ByteView tree, uint64_t tree_at, pictures::WalkBound* work, ResourceTable& out)
        : map_(map), tree_(tree), tree_at_(tree_at), work_(work), out_(out), entries_left_(tree.size / kDirectoryEntry) {}

    void run() {
        if (!claim_directory(0)) return;
        directories_.push_back(Directory{0, 0, 0, 0, {}, {}});
        // directories_ grows while it is read: it is the queue of the walk.
        for (size_t i = 0; i < directories_.size() && !stopped_; ++i) read(i);
        hand_out(0, nullptr, nullptr);
        if (stopped_) {
            out_.problems.push_back(format_message("the resource step stopped at offset %llu: its table takes more walking "
                                                   "than any real file's",
                                                   static_cast<unsigned long long>(tree_at_ + stopped_at_)));
        }
    }

private:
    struct Entry {
        ResourceId id;
        size_t directory = 0;  // levels 0 and 1: the index of its subdirectory
        uint64_t file_at = 0;  // level 2: its data
        uint32_t size = 0;
    };
    struct Directory {
        uint32_t at;
        int level;
        size_t parent;        // index of the directory whose entry leads here
        size_t parent_entry;  // and that entry's index among its kept entries
        std::vector<Entry> entries;
        std::vector<std::string> problems;
    };

    TreePath path_of(size_t index) const {
        TreePath path;
        const Directory& d = directories_[index];
        if (d.level == 0) return path;
        const Directory& parent = directories_[d.parent];
        if (d.level == 1) {
            path.type = &parent.entries[d.parent_entry].id;
        } else {
            path.name = &parent.entries[d.parent_entry].id;
            path.type = &directories_[parent.parent].entries[parent.parent_entry].id;
        }
        return path;
    }

    // Marks a directory as walked and as a known structure; false when it
    // cannot be (its header lies outside the tree, or it was claimed before).
    bool claim_directory(uint32_t at) {
        if (uint64_t(at) + kDirectoryHeader > tree_.size || !visited_.insert(at).second) return false;
        starts_.insert(at);
        return true;
    }

    // Where entries of the directory at `at` must end: at the next structure
    // known to start after its header, else at the end of the section.
    // NOTE: a damaged entry elsewhere can make a structure known where there
    // is none and so clip a sound directory; sound trees never overlap.
    uint64_t entries_end(uint32_t at, bool* by_structure) const {
        const auto next = starts_.lower_bound(uint64_t(at) + kDirectoryHeader);
        *by_structure = next != starts_.end() && *next < tree_.size;
        return *by_structure ? *next : tree_.size;
    }

    void read(size_t index) {
        const uint32_t at = directories_[index].at;
        const int level = directories_[index].level;
        const TreePath path = path_of(index);
        const uint32_t claimed = uint32_t(le16(tree_.data + at + 12)) + le16(tree_.data + at + 14);
        DirectoryProblems problems;
        uint32_t i = 0;
        bool by_structure = false, out_of_entries = false;
        for (; i < claimed; ++i) {
            const uint64_t entry_at = at + uint64_t(kDirectoryHeader) + uint64_t(i) * kDirectoryEntry;
            if (entry_at + kDirectoryEntry > entries_end(at, &by_structure)) break;
            if (entries_left_ == 0) {
                out_of_entries = true;
                break;
            }
            if (work_ != nullptr && !work_->take()) {
                stopped_ = true;
                stopped_at_ = entry_at;
                break;
            }
            --entries_left_;
            const uint32_t key = load_u32le(tree_.data + entry_at);
            const uint32_t target = load_u32le(tree_.data + entry_at + 4);
            Entry entry;
            if (!read_id(key, &entry.id)) {
                problems.add(path.text() + format_message(": the name of entry %u lies outside the resource section; skipped", i));
                continue;
            }
            if (level < 2) {
                TreePath inner = path;
                (level == 0 ? inner.type : inner.name) = &entry.id;
                const uint32_t child = target & ~kHighBit;
                if ((target & kHighBit) == 0) {
                    problems.add(inner.text() + ": leads to data where a directory belongs; skipped");
                } else if (uint64_t(child) + kDirectoryHeader > tree_.size) {
                    problems.add(inner.text() + format_message(": its directory at 0x%x lies outside the resource section; skipped", child));
                } else if (!claim_directory(child)) {
                    problems.add(inner.text() + format_message(": its directory at 0x%x is reached a second time (a loop); skipped", child));
                } else {
                    entry.directory = directories_.size();
                    directories_.push_back(Directory{child, level + 1, index, directories_[index].entries.size(), {}, {}});
                    directories_[index].entries.push_back(std::move(entry));
                }
                continue;
            }
            if ((target & kHighBit) != 0) {
                problems.add(path.text() + format_message(": language %04x leads to a directory where data belongs; skipped", entry.id.number));
                continue;
            }
            const std::string label = path.text() + format_message(", language %04x", entry.id.number);
            if (uint64_t(target) + kDataEntry > tree_.size) {
                problems.add(label + format_message(": its data entry at 0x%x lies outside the resource section; skipped", target));
                continue;
            }
            starts_.insert(target);
            const uint32_t rva = load_u32le(tree_.data + target);
            entry.size = load_u32le(tree_.data + target + 4);
            if (!map_.locate(rva, entry.size, &entry.file_at)) {
                problems.add(label + format_message(": its %u bytes at RVA 0x%x lie outside the file's sections; skipped", entry.size, rva));
                continue;
            }
            directories_[index].entries.push_back(std::move(entry));
        }
        // One line at most for the directory, whatever its damage.
        std::string line;
        if (i < claimed && !out_of_entries && !stopped_) {
            line = path.text() + format_message(": its directory at 0x%x claims %u entries but only %u fit %s; the rest skipped", at, claimed, i,
                                                by_structure ? "before the next structure" : "in the section");
        }
        if (!problems.first.empty()) line += (line.empty() ? "" : "; ") + problems.first;
        if (problems.more != 0) {
            line += format_message("; %u more %s of its directory skipped", problems.more, problems.more == 1 ? "entry" : "entries");
        }
        if (out_of_entries && !budget_reported_) {
            line += line.empty() ? "resource table: " : "; ";
            line += "more entries than the section can hold (shared directories); the rest skipped";
            budget_reported_ = true;
        }
        if (!line.empty()) directories_[index].problems.push_back(std::move(line));
    }

    // The resources in the tree's order, each directory's lines before them.
    void hand_out(size_t index, const ResourceId* type, const ResourceId* name) {
        const Directory& d = directories_[index];
        out_.problems.insert(out_.problems.end(), d.problems.begin(), d.problems.end());
        for (const Entry& e : d.entries) {
            if (d.level == 0) hand_out(e.directory, &e.id, nullptr);
            else if (d.level == 1) hand_out(e.directory, type, &e.id);
            else out_.resources.push_back(Resource{*type, *name, e.id.number, e.file_at, map_.view(e.file_at, e.size)});
        }
    }

    // A name must lie whole in the section but is kept only up to
    // kLongestName units: a file name takes its first kSafeNameLength bytes
    // and every unit makes at least one, so the cut changes no file name,
    // while a damaged tree that gives every entry one 64 Ki-unit name costs
    // no more than a sound one.
    bool read_id(uint32_t key, ResourceId* id) {
        if ((key & kHighBit) == 0) {
            *id = ResourceId::of(static_cast<uint16_t>(key));
            return true;
        }
        ByteReader r(tree_);
        const uint32_t at = key & ~kHighBit;
        const uint16_t length = r.u16(at, "name length");
        const ByteView units = r.span(uint64_t(at) + 2, size_t(length) * 2, "name");
        if (r.failed()) return false;
        starts_.insert(at);
        *id = ResourceId::of(utf8_from_utf16(ByteView(units.data, std::min<size_t>(units.size, 2 * kLongestName))));
        return true;
    }

    const ImageMap& map_;
    ByteView tree_;
    uint64_t tree_at_;            // the tree's file offset, for the bound's line
    pictures::WalkBound* work_;   // an entry is a step of it
    bool stopped_ = false;        // by the bound: no directory is read after
    uint64_t stopped_at_ = 0;     // the entry it refused, in the tree
    ResourceTable& out_;
    std::deque<Directory> directories_;  // grows without moving those read
    std::set<uint32_t> visited_;
    // Offsets of the directories, data entries and names met so far.
    std::set<uint64_t> starts_;
    // A sound tree uses each 8-byte entry once; shared directories could
    // otherwise multiply the resources beyond any bound.
    uint64_t entries_left_;
    bool budget_reported_ = false;
};

}  // namespace

std::string id_text(const ResourceId& id) {
    return id.named ? quote_bytes(id.name) : format_message("%u", id.number);
}

// "bitmap", or "resource of type 10"; plural: "bitmaps", "resources of type 10".
std::string type_word(const ResourceId& type, bool plural) {
    const char* word = nullptr;
    if (!type.named) {
        switch (type.number) {
            case kCursorImage: word = "cursor image"; break;
            case kBitmap: word = "bitmap"; break;
            case kIconImage: word = "icon image"; break;
            case kCursorGroup: word = "cursor group"; break;
            case kIconGroup: word = "icon group"; break;
            default: break;
        }
    }
    if (word != nullptr) return std::string(word) + (plural ? "s" : "");
    return std::string(plural ? "resources" : "resource") + " of type " + id_text(type);
}

bool is_pe_image(ByteView file) {
    ByteReader r(file);
    const uint16_t mz = r.u16(0, "DOS signature");
    const uint32_t pe_at = r.u32(0x3C, "PE offset");
    const uint32_t signature = r.u32(pe_at, "PE signature");
    return !r.failed() && mz == 0x5A4D && signature == 0x00004550;
}

Result<ResourceTable> read_resource_table(ByteView file, pictures::WalkBound* work) {
    using R = Result<ResourceTable>;
    if (!is_pe_image(file)) return R::failure("not a PE image");
    ByteReader r(file);
    const uint32_t coff_at = r.u32(0x3C, "PE offset") + 4;
    const uint16_t section_count = r.u16(uint64_t(coff_at) + 2, "section count");
    const uint16_t optional_size = r.u16(uint64_t(coff_at) + 16, "optional header size");
    const uint64_t optional_at = uint64_t(coff_at) + 20;
    const uint16_t magic = r.u16(optional_at, "optional header magic");
    if (r.failed()) return R::failure("PE headers: " + r.error());
    uint32_t directories_at;
    if (magic == kMagicPe32) directories_at = 96;
    else if (magic == kMagicPe32Plus) directories_at = 112;
    else return R::failure(format_message("PE headers: optional header magic 0x%x is neither PE32 nor PE32+", magic));
    const uint32_t directory_count = r.u32(optional_at + directories_at - 4, "data directory count");
    const uint64_t slot_at = optional_at + directories_at + uint64_t(kResourceDirectory) * 8;
    ResourceTable table;
    table.file_size = file.size;
    if (directory_count <= kResourceDirectory || directories_at + (kResourceDirectory + 1) * 8 > optional_size) {
        return r.failed() ? R::failure("PE headers: " + r.error()) : R::success(std::move(table));
    }
    const uint32_t tree_rva = r.u32(slot_at, "resource table address");
    const uint32_t tree_size = r.u32(slot_at + 4, "resource table size");
    const uint64_t sections_at = optional_at + optional_size;
    if (!r.contains(sections_at, uint64_t(section_count) * kSectionHeader)) {
        return R::failure(format_message("PE headers: %u sections do not fit in the file", section_count));
    }
    if (r.failed()) return R::failure("PE headers: " + r.error());
    if (tree_rva == 0 && tree_size == 0) return R::success(std::move(table));

    ImageMap map(file);
    for (uint32_t i = 0; i < section_count; ++i) {
        const uint64_t at = sections_at + uint64_t(i) * kSectionHeader;
        map.add(r.u32(at + 12, "section address"), r.u32(at + 8, "section virtual size"),
                r.u32(at + 16, "section raw size"), r.u32(at + 20, "section raw offset"));
    }
    // The tree may run on past the size the header gives (linkers differ in
    // what they count); it is bounded by the section that holds its start.
    uint64_t tree_at = 0;
    uint32_t room = 0;
    if (!map.locate(tree_rva, kDirectoryHeader, &tree_at, &room)) {
        table.problems.push_back(format_message("resource table: its RVA 0x%x lies outside the file's sections", tree_rva));
        return R::success(std::move(table));
    }
    TreeWalk(map, map.view(tree_at, room), tree_at, work, table).run();
    return R::success(std::move(table));
}

}  // namespace picx::peres
