// Turning resources into picture files; see resource_pictures.h.
//
//   icon group    u16 0, u16 1, u16 count, count × 14 bytes:
//                 u8 width, u8 height, u8 colours, u8 0, u16 planes,
//                 u16 bits, u32 bytes, u16 icon image id
//   cursor group  u16 0, u16 2, u16 count, count × 14 bytes:
//                 u16 width, u16 height, u16 planes, u16 bits, u32 bytes,
//                 u16 cursor image id
//   cursor image  u16 hot spot x, u16 hot spot y, then the image
//   .ico / .cur   u16 0, u16 1 or 2, u16 count, count × 16 bytes:
//                 u8 width, u8 height, u8 colours, u8 0,
//                 u16 planes or hot spot x, u16 bits or hot spot y,
//                 u32 bytes, u32 offset; then the images in entry order
#include "platform/peres/resource_pictures.h"

#include "platform/pictures/dib_header.h"
#include "platform/pictures/icon_images.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace picx::peres {
namespace {

constexpr uint32_t kGroupHeader = 6, kGroupEntry = 14, kFileEntry = 16;

uint16_t le16(const uint8_t* p) { return uint16_t(load_u16le(p)); }

std::string label(const Resource& r, const char* kind) {
    return std::string(kind) + " " + id_text(r.name) + format_message(", language %04x", r.language);
}

// The size an image says it has: a DIB's width and half its stored height
// (colour rows plus mask), or a PNG's.
bool image_size(ByteView b, uint32_t* width, uint32_t* height) {
    if (b.size >= 24 && std::memcmp(b.data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        *width = load_u32be(b.data + 16);
        *height = load_u32be(b.data + 20);
        return true;
    }
    pictures::DibHeader dib;
    if (!pictures::read_dib_header(b.data, b.size, &dib) || dib.info_size == pictures::bitmap::kCoreInfoSize) return false;
    if (int32_t(dib.width) <= 0 || dib.top_down || dib.height == 0) return false;
    *width = dib.width;
    *height = dib.height / 2;
    return true;
}

class PictureMaker {
public:
    PictureMaker(const ResourceTable& table, ResourcePictureSink& sink, pictures::WalkBound* work,
                 const pictures::IconChoice& icons)
        : table_(table), sink_(sink), work_(work), icons_(icons) {
        for (const Resource& r : table.resources) {
            ++languages_[key(r)];
            if (!r.type.named && !r.name.named && (r.type.number == kIconImage || r.type.number == kCursorImage)) {
                images_[image_key(r.type.number, r.name.number)].push_back(&r);
            }
        }
    }

    void make_all() {
        for (const Resource& r : table_.resources) {
            if (!step(r.file_offset)) break;
            if (r.type.named) {
                other(r);
                continue;
            }
            switch (r.type.number) {
                case kIconGroup: group(r, false); break;
                case kCursorGroup: group(r, true); break;
                case kBitmap: bitmap(r); break;
                case kIconImage:
                case kCursorImage: break;  // written inside their groups
                default: other(r); break;
            }
        }
        for (const bool cursors : {false, true}) say_missing(cursors);
        say_without_size();
        if (skipped_over_budget_ > 1) {
            problem(format_message("%u more pictures skipped: they would exceed the same limit", skipped_over_budget_ - 1));
        }
    }

private:
    static std::string key(const Resource& r) {
        return (r.type.named ? "s" + r.type.name : format_message("n%u", r.type.number)) + '\0' +
               (r.name.named ? "s" + r.name.name : format_message("n%u", r.name.number));
    }
    static uint32_t image_key(uint16_t type, uint16_t id) { return (uint32_t(type) << 16) | id; }

    // The image a group names: in the group's language, else neutral, else
    // the first there is.
    const Resource* find_image(uint16_t type, uint16_t id, uint16_t language) const {
        const auto found = images_.find(image_key(type, id));
        if (found == images_.end()) return nullptr;
        const Resource* neutral = nullptr;
        for (const Resource* r : found->second) {
            if (r->language == language) return r;
            if (r->language == 0 && neutral == nullptr) neutral = r;
        }
        return neutral != nullptr ? neutral : found->second.front();
    }

    // A group's problems are said in one line (GroupProblems), but for the
    // images it names that are not there: those of all groups of a kind
    // share one line (say_missing), since one damaged directory of images
    // leaves every group that names them without.
    void group(const Resource& r, bool cursors) {
        const char* kind = cursors ? "cursor group" : "icon group";
        GroupProblems notes(*this, label(r, kind));
        ByteView g = r.bytes;
        if (g.size < kGroupHeader) {
            notes.skipped(format_message("%zu bytes cannot hold a group directory; skipped", g.size));
            return;
        }
        uint32_t count = le16(g.data + 4);
        const uint32_t fit = static_cast<uint32_t>((g.size - kGroupHeader) / kGroupEntry);
        if (count > fit) {
            notes.add(format_message("claims %u images but only %u fit in its %zu bytes", count, fit, g.size));
            count = fit;
        }
        struct Entry {
            const uint8_t* group_entry;
            ByteView image;
            uint32_t width, height;
        };
        std::vector<Entry> all;
        std::set<const Resource*> used;
        bool only_missing = true;  // every image left out is one not there
        for (uint32_t i = 0; i < count; ++i) {
            if (!step(r.file_offset)) return;
            const uint8_t* e = g.data + kGroupHeader + i * kGroupEntry;
            const uint16_t id = le16(e + 12);
            const Resource* image = find_image(cursors ? kCursorImage : kIconImage, id, r.language);
            if (image == nullptr) {
                Missing& m = missing_[cursors];
                if (m.count++ == 0) m.first = notes.subject + format_message(" names %s image %u", cursors ? "cursor" : "icon", id);
                continue;
            }
            if (!used.insert(image).second) {
                notes.left_out(format_message("names %s image %u again; left out", cursors ? "cursor" : "icon", id));
                only_missing = false;
                continue;
            }
            Entry entry{e, image->bytes, 0, 0};
            if (cursors) {
                if (image->bytes.size < 4) {
                    notes.left_out(format_message("cursor image %u has no hot spot; left out", id));
                    only_missing = false;
                    continue;
                }
                entry.image = ByteView(image->bytes.data + 4, image->bytes.size - 4);
            }
            // A group's sizes are what its compiler wrote: a cursor group's
            // height counts the mask rows with some and not with others, an
            // icon group can list 256x256 for any large image. The image's
            // own header settles it; the group's bytes only when it has none.
            if (!image_size(entry.image, &entry.width, &entry.height)) {
                entry.width = cursors ? le16(e) : e[0] == 0 ? 256u : e[0];
                entry.height = cursors ? le16(e + 2) / 2 : e[1] == 0 ? 256u : e[1];
            }
            all.push_back(entry);
        }
        if (all.empty()) {
            if (only_missing && notes.empty() && count != 0) ++missing_[cursors].emptied;
            else notes.skipped("no image to write; skipped");
            return;
        }
        // The run's choice of images: a group with none of the size asked
        // for is not written, and counted for one line at the end.
        std::vector<pictures::IconImage> images;
        for (const Entry& e : all) {
            pictures::IconImage image;
            pictures::read_icon_image(e.image.data, e.image.size, &image);
            image.width = e.width;
            image.height = e.height;
            images.push_back(image);
        }
        const std::vector<size_t> chosen = pictures::chosen_icon_images(images, icons_);
        if (chosen.empty()) {
            ++without_size_[cursors];
            return;
        }
        std::vector<Entry> entries;
        for (const size_t i : chosen) entries.push_back(all[i]);

        ByteWriter w;
        w.u16(0);
        w.u16(cursors ? 2 : 1);
        w.u16(static_cast<uint16_t>(entries.size()));
        uint64_t at = kGroupHeader + uint64_t(entries.size()) * kFileEntry;
        ResourcePicture p = picture(r, cursors ? "cur" : "ico");
        for (const Entry& e : entries) {
            const uint8_t* ge = e.group_entry;
            if (cursors) {
                const uint8_t* hot_spot = e.image.data - 4;
                w.u8(static_cast<uint8_t>(e.width));
                w.u8(static_cast<uint8_t>(e.height));
                w.u16(0);
                w.u16(le16(hot_spot));
                w.u16(le16(hot_spot + 2));
            } else {
                for (int i = 0; i < 4; ++i) w.u8(ge[i]);
                w.u16(le16(ge + 4));
                w.u16(le16(ge + 6));
            }
            w.u32(static_cast<uint32_t>(e.image.size));
            w.u32(static_cast<uint32_t>(at));
            at += e.image.size;
            if (uint64_t(e.width) * e.height > uint64_t(p.width) * p.height) {
                p.width = e.width;
                p.height = e.height;
            }
        }
        if (at > 0xFFFFFFFFu) {
            notes.skipped("its images add up to more than a file directory can address; skipped");
            return;
        }
        notes.say();  // before the budget's line, should it come
        if (!within_budget(at, label(r, kind))) return;
        p.head = w.take();
        for (const Entry& e : entries) p.body.push_back(e.image);
        const std::string written = add(std::move(p), cursors ? "Cursor_" : "Icon_");
        if (icons_.split) split(r, written, images, chosen, cursors);
    }

    // Each chosen image of a group as a file of its own, named after the
    // group's file: a PNG as it is, a bitmap rebuilt (icon_images.h).
    void split(const Resource& r, const std::string& group_file, const std::vector<pictures::IconImage>& images,
               const std::vector<size_t>& chosen, bool cursors) {
        const std::string stem = group_file.substr(0, group_file.rfind('.'));
        for (const size_t i : chosen) {
            const pictures::IconImage& image = images[i];
            ResourcePicture p = picture(r, image.png ? "png" : "bmp");
            p.width = image.width;
            p.height = image.height;
            const std::string what = label(r, cursors ? "cursor group" : "icon group") +
                                     format_message(": image %ux%u", image.width, image.height);
            if (image.png) {
                if (!within_budget(image.size, what)) return;
                p.body.push_back(ByteView(image.data, image.size));
            } else {
                std::string why;
                if (!pictures::split_bitmap(image, &p.head, &why)) {
                    problem(what + ": " + why + "; not split");
                    continue;
                }
                if (!within_budget(p.head.size(), what)) return;
            }
            name_and_hand_on(std::move(p), stem + pictures::split_suffix(images, i));
        }
    }

    void bitmap(const Resource& r) {
        if (!within_budget(14 + uint64_t(r.bytes.size), label(r, "bitmap"))) return;
        ResourcePicture p = picture(r, "bmp");
        std::string why;
        if (!bitmap_file_header(r.bytes, &p.head, &why)) {
            problem(label(r, "bitmap") + ": " + why + "; skipped");
            return;
        }
        pictures::DibHeader dib;
        if (pictures::read_dib_header(r.bytes.data, r.bytes.size, &dib)) {
            p.width = pictures::dib_shown_width(dib);
            p.height = dib.height;
        }
        p.body.push_back(r.bytes);
        add(std::move(p), "Bitmap_");
    }

    // Resources that name the same bytes (a crafted table can point all its
    // entries at one block) are tested once.
    void other(const Resource& r) {
        WholePicture found;
        const auto known = tested_.find({r.bytes.data, r.bytes.size});
        if (known != tested_.end()) {
            found = known->second;
        } else {
            whole_picture(r.bytes, &found, work_, table_.padding);
            if (!step(r.file_offset, 0)) return;  // what the rules said when stopped is no answer
            tested_.emplace(std::make_pair(r.bytes.data, r.bytes.size), found);
        }
        if (found.format == nullptr) return;
        if (!within_budget(found.length, "resource " + id_text(r.type) + " " + id_text(r.name))) return;
        ResourcePicture p = picture(r, found.format);
        p.width = found.width;
        p.height = found.height;
        p.body.push_back(ByteView(r.bytes.data, size_t(found.length)));  // without an NE table's alignment
        add(std::move(p), "Resource_" + safe_name(r.type) + "_");
    }

    static ResourcePicture picture(const Resource& r, const char* format) {
        ResourcePicture p;
        p.format = format;
        p.type = r.type;
        p.name = r.name;
        p.language = r.language;
        p.file_offset = r.file_offset;
        return p;
    }

    static std::string lower(std::string s) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        return s;
    }

    // Counts `bytes` against the budget for all pictures; false (said once)
    // when they do not fit.
    bool within_budget(uint64_t bytes, const std::string& what) {
        if (bytes <= budget_) {
            budget_ -= bytes;
            return true;
        }
        if (!over_budget_) {
            problem(what + format_message(": the pictures would exceed %llu bytes in all (%llu times the file's size); skipped",
                                          static_cast<unsigned long long>(kOutputFactor * table_.file_size + kOutputSlack),
                                          static_cast<unsigned long long>(kOutputFactor)));
        }
        over_budget_ = true;
        ++skipped_over_budget_;
        return false;
    }

    // Names the picture and hands it on; the name it was given.
    std::string add(ResourcePicture p, const std::string& prefix) {
        const Resource r{p.type, p.name, p.language, 0, ByteView()};
        std::string stem = prefix + safe_name(p.name);
        if (languages_[key(r)] > 1) stem += format_message("_%04x", p.language);
        return name_and_hand_on(std::move(p), stem);
    }
    std::string name_and_hand_on(ResourcePicture p, const std::string& stem) {
        // Distinct resources can make the same safe name ("A/B" and "A_B"),
        // and Windows folders ignore case: the later one gets a number, the
        // next free one after the last number that stem had.
        std::string name = stem + "." + p.format;
        if (!taken_.insert(lower(name)).second) {
            uint32_t& n = next_number_[lower(stem) + "." + p.format];
            if (n < 2) n = 2;
            do {
                name = stem + format_message("_%u.", n++) + p.format;
            } while (!taken_.insert(lower(name)).second);
        }
        p.file_name = name;
        sink_.picture(p);
        return name;
    }
    void problem(const std::string& line) { sink_.problem(line); }

    // `n` steps of the bound, if any; false once it is spent, said once.
    bool step(uint64_t offset, uint64_t n = 1) {
        if (stopped_) return false;
        if (work_ == nullptr || work_->take(n)) return true;
        stopped_ = true;
        problem(format_message("the resource step stopped at offset %llu: its resources take more walking than any real file's",
                               static_cast<unsigned long long>(offset)));
        return false;
    }

    // A group's problems, joined into one line said when it is done with:
    // what holds for the whole group, the first image it leaves out, how
    // many more it leaves out, and what became of it.
    struct GroupProblems {
        PictureMaker& maker;
        std::string subject;
        std::string head, first_left_out, verdict;
        uint32_t more_left_out = 0;

        GroupProblems(PictureMaker& m, std::string s) : maker(m), subject(std::move(s)) {}
        ~GroupProblems() { say(); }
        bool empty() const { return head.empty() && first_left_out.empty() && verdict.empty(); }
        void add(const std::string& note) { head += (head.empty() ? "" : "; ") + note; }
        void left_out(const std::string& note) {
            if (first_left_out.empty()) first_left_out = note;
            else ++more_left_out;
        }
        void skipped(const std::string& note) { verdict = note; }
        void say() {
            std::string line = head;
            if (!first_left_out.empty()) line += (line.empty() ? "" : "; ") + first_left_out;
            if (more_left_out != 0) {
                line += format_message("; %u more %s left out", more_left_out, more_left_out == 1 ? "image" : "images");
            }
            if (!verdict.empty()) line += (line.empty() ? "" : "; ") + verdict;
            if (!line.empty()) maker.problem(subject + ": " + line);
            head.clear();
            first_left_out.clear();
            verdict.clear();
            more_left_out = 0;
        }
    };

    // The images that icon groups (0) or cursor groups (1) name and that are
    // not there, said in one line after all groups.
    struct Missing {
        uint32_t count = 0;    // images left out
        uint32_t emptied = 0;  // groups that had no other image
        std::string first;     // the first group and image, "<group> names <image>"
    };
    void say_missing(bool cursors) {
        const Missing& m = missing_[cursors];
        if (m.count == 0) return;
        std::string line = std::string(cursors ? "cursor" : "icon") + " images not there: " + m.first;
        if (m.count > 1) line += format_message(", and %u more are named", m.count - 1);
        line += "; left out";
        if (m.emptied != 0) {
            line += format_message("; %u %s with no image to write skipped", m.emptied, m.emptied == 1 ? "group" : "groups");
        }
        problem(line);
    }

    // The groups --icon-size left unwritten, said in one line after all.
    void say_without_size() {
        if (without_size_[0] + without_size_[1] == 0) return;
        problem(format_message("--icon-size %u: %u icon %s and %u cursor %s with no %ux%u image not written", icons_.size,
                               without_size_[0], without_size_[0] == 1 ? "group" : "groups", without_size_[1],
                               without_size_[1] == 1 ? "group" : "groups", icons_.size, icons_.size));
    }

    const ResourceTable& table_;
    ResourcePictureSink& sink_;
    pictures::WalkBound* work_;
    const pictures::IconChoice icons_;
    uint32_t without_size_[2] = {0, 0};
    bool stopped_ = false;
    std::map<std::pair<const uint8_t*, size_t>, WholePicture> tested_;
    Missing missing_[2];
    std::map<std::string, uint32_t> languages_;
    std::map<uint32_t, std::vector<const Resource*>> images_;
    std::set<std::string> taken_;
    std::map<std::string, uint32_t> next_number_;
    uint64_t budget_ = kOutputFactor * table_.file_size + kOutputSlack;
    bool over_budget_ = false;
    uint32_t skipped_over_budget_ = 0;
};

}  // namespace

std::string safe_name(const ResourceId& id) {
    if (!id.named) return format_message("%u", id.number);
    std::string out;
    for (const char ch : id.name) {
        if (out.size() == kSafeNameLength) break;
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        out += keep ? ch : '_';
    }
    return out.empty() ? "_" : out;
}

uint64_t ResourcePicture::size() const {
    uint64_t size = head.size();
    for (const ByteView& b : body) size += b.size;
    return size;
}

void make_resource_pictures(const ResourceTable& table, ResourcePictureSink& sink, pictures::WalkBound* work,
                            const pictures::IconChoice& icons) {
    for (const std::string& line : table.problems) sink.problem(line);
    PictureMaker(table, sink, work, icons).make_all();
}

}  // namespace picx::peres
