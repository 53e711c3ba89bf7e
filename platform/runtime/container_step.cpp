// The container step; see container_step.h.
#include "platform/runtime/container_step.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "format/value_model.h"
#include "platform/pictures/picture_rules.h"
#include "platform/runtime/commands.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/picture_output.h"
#include "platform/runtime/program.h"
#include "platform/system/file_view.h"
#include "platform/system/files.h"

namespace rtlib {

namespace {

namespace ct = picx::containers;
using picx::pictures::Format;

std::string number_text(uint64_t n) { return std::to_string(static_cast<unsigned long long>(n)); }

// "zip at offset 1234": how a line names a container of the content.
std::string container_name(const ct::Container& c) {
    return std::string(ct::kind_name(c.kind)) + " at offset " + number_text(c.start);
}

// Throws the bytes away: the CRC-32 of a stored member is checked so.
class DiscardSink final : public ct::MemberSink {
public:
    bool take(const uint8_t*, size_t) override { return true; }
};

// A member's bytes into a ByteSet block of the size its archive gives, or
// (more than kMemberInMemory) into a scratch file; false once they would run
// past that size or the scratch cannot take them.
class ContentSink final : public ct::MemberSink {
public:
    explicit ContentSink(uint64_t size) : size_(size) {}
    ~ContentSink() override {
        if (block_ != nullptr) free_block(block_);
        os::drop_scratch(scratch_);
    }

    bool open(os::Failure* why) {
        if (size_ > kMemberInMemory) return os::make_scratch(&scratch_, why);
        // A region, so that the run can share the block out as it does a
        // file's view; a large one may fail, and says so.
        const size_t total = picx::kByteSetHeader + size_t(size_);
        block_ = total >= kLargeBlock ? static_cast<uint8_t*>(try_alloc_block(total)) : alloc_block_group(total, 1);
        if (block_ == nullptr) {
            *why = os::failure(os::Reason::kTooLarge, "there is no room for it in memory");
            return false;
        }
        put_byte_set_header(block_, size_t(size_));
        return true;
    }

    bool take(const uint8_t* bytes, size_t count) override {
        if (count > size_ - taken_) {
            over_ = true;
            return false;
        }
        if (block_ != nullptr) {
            std::memcpy(block_ + picx::kByteSetHeader + taken_, bytes, count);
        } else if (!os::write_scratch(scratch_, bytes, count, &failure_)) {
            return false;
        }
        taken_ += count;
        return true;
    }

    // The block of the whole member, handed over (its one share); null, and
    // why, when it cannot be had.
    uint8_t* finish(os::Failure* why) {
        if (taken_ != size_) {
            *why = os::failure(os::Reason::kMissing, "it unpacks to fewer bytes than its archive says");
            return nullptr;
        }
        if (block_ != nullptr) {
            uint8_t* block = block_;
            block_ = nullptr;
            return block;
        }
        const os::ViewSource source = os::scratch_view_source(scratch_, why);
        if (source == os::kNoViewSource) return nullptr;
        os::View view = os::map_view(source, 0, size_t(size_), picx::kByteSetHeader, true);
        if (view.bytes == nullptr) {
            release_kept_memory();
            view = os::map_view(source, 0, size_t(size_), picx::kByteSetHeader, true);
        }
        if (view.bytes == nullptr) {
            os::close_view_source(source);
            *why = os::failure(os::Reason::kTooLarge, "there is no room for its bytes in the address space now");
            return nullptr;
        }
        adopt_view(view, source, 0, 1);
        uint8_t* block = view.bytes - picx::kByteSetHeader;
        put_byte_set_header(block, size_t(size_));
        return block;
    }

    bool over() const { return over_; }
    const os::Failure& failure() const { return failure_; }

private:
    uint64_t size_;
    uint64_t taken_ = 0;
    uint8_t* block_ = nullptr;
    os::Scratch scratch_;
    os::Failure failure_;
    bool over_ = false;
};

// What the members being read hold now, the file's own content left out.
uint64_t held_by_members(const Run& run) {
    uint64_t held = 0;
    const std::vector<Run::Held> all = run.held_contents();
    for (size_t i = 1; i < all.size(); ++i) held += all[i].size;
    return held;
}

// The name of a member as the step shows and files it: a gzip's one member
// by the name its header keeps, else, for a gzip that is the whole content,
// the content's own name without .gz (.tgz becomes .tar, .svgz .svg), else
// "data"; any other member by its name in the archive.
std::string member_name(const Run& run, const ct::Container& c, const ct::Member& m) {
    if (c.kind != ct::Kind::kGzip || !m.name.empty()) return m.name;
    if (c.start != 0 || c.end != run.content_size()) return "data";
    std::string name = run.container_chain().empty() ? text::utf8(run.content_path()) : run.container_chain().back().member;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    auto ends = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        if (name.size() <= n) return false;
        for (size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != tail[i]) return false;
        }
        return true;
    };
    if (ends(".tgz")) return name.substr(0, name.size() - 4) + ".tar";
    if (ends(".svgz")) return name.substr(0, name.size() - 5) + ".svg";
    if (ends(".gz")) return name.substr(0, name.size() - 3);
    return "data";
}

// A part of a member's safe path as the program holds names.
bool program_part(const std::string& utf8, ProgramText* part) {
    std::string program;
    if (!text::program_from_items(text::items_from_utf8(utf8), true, &program)) return false;
    *part = ProgramText(program);
    return true;
}

// Bytes a writer pads a file with after its picture: zeros, or white space.
bool only_padding(const uint8_t* bytes, size_t size) {
    if (size == 0) return true;
    const bool zeros = bytes[0] == 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = bytes[i];
        if (zeros ? b != 0 : !(b == ' ' || b == '\t' || b == '\r' || b == '\n')) return false;
    }
    return true;
}

// The format of which the member's bytes are one picture, by the table: the
// first chosen row whose first look passes at the first byte and whose
// rule's picture ends at the last, or before bytes that are only padding (a
// GIF or a JPEG some writer rounded up with zeros is still the file a user
// unpacks, and written as it stands), or that is whole but for the end its
// rule looks for (a PNG without IEND: the member's end is its end).
bool whole_picture(const Run& run, const uint8_t* bytes, size_t size, picx::pictures::WalkBound* work, Format* format) {
    for (const Format f : picx::pictures::kFormats) {
        const picx::pictures::FormatInfo& info = picx::pictures::format_info(f);
        if (!run.chosen(info.kind) || size < info.least_size) continue;
        if (!picx::pictures::passes_first_look(f, bytes, size, 0)) continue;
        const size_t length = picx::pictures::picture_length(f, bytes, size, 0, work);
        if ((length != 0 && only_padding(bytes + length, size - length)) ||
            (length == 0 && picx::pictures::whole_but_its_end(f, bytes, size, work))) {
            *format = f;
            return true;
        }
    }
    return false;
}

// Whether the bytes are those of a content that holds the member (a zip
// that holds itself, however deep): such a member stops there.
bool encloses_itself(const Run& run, const uint8_t* bytes, size_t size, const ct::Container& c) {
    const std::vector<Run::Held> held = run.held_contents();
    for (size_t i = 0; i + 1 < held.size(); ++i) {
        if (held[i].size == size && std::memcmp(held[i].bytes, bytes, size) == 0) return true;
    }
    const Run::Held& own = held.back();
    if (c.end - c.start == size && std::memcmp(own.bytes + c.start, bytes, size) == 0) return true;
    return size == own.size && std::memcmp(own.bytes, bytes, size) == 0;
}

// Reads one member of container `c` (its index `ci` in the plan) of the
// run's content; adds the pictures not written to `not_written`.
void read_member(Run& run, size_t ci, size_t mi, const std::vector<ProgramText>& base, const ProgramText& folder,
                 int32_t* not_written) {
    ContainerPlan& plan = run.containers();
    const ct::Container& c = plan.found[ci];
    const ct::Member& m = c.members[mi];
    const std::string name = member_name(run, c, m);
    const std::string said = container_name(c) + ": " + name + ": ";
    if (m.method == ct::Method::kUnsupported) {
        run.tell_problem(said + ct::unpacked_reason(ct::Unpacked::kUnsupported) + "; not read");
        return;
    }
    if (m.size > kLargestByteSet) {
        run.tell_problem(said + "it unpacks to " + number_text(m.size) + " bytes, more than picx reads at once; not read");
        return;
    }
    const bool inflated = m.method != ct::Method::kStored;
    if (inflated && m.size > run.unpack_left) {
        run.tell_problem(said + "it unpacks to " + number_text(m.size) +
                         " bytes, past what the file's members may take in all (" + number_text(Run::kUnpackFactor) +
                         " times the file's size and 1 GiB); not read");
        return;
    }
    if (held_by_members(run) + m.size > kMostHeldAtOnce) {
        run.tell_problem(said + "it unpacks to " + number_text(m.size) +
                         " bytes, more than the members read at once may hold (1 GiB); not read");
        return;
    }
    ContentSink sink(m.size);
    os::Failure why;
    if (!sink.open(&why)) {
        run.tell_problem(said + "cannot be unpacked: " + why.text);
        return;
    }
    const picx::ByteView content(run.content_bytes(), run.content_size());
    if (plan.checked[ci][mi]) {
        sink.take(run.content_bytes() + c.start + m.data_offset, size_t(m.size));
    } else {
        if (inflated) run.unpack_left -= m.size;
        const ct::Unpacked result = ct::unpack_member(content, c, m, m.size, sink);
        if (result != ct::Unpacked::kWhole) {
            std::string reason = sink.over() || result == ct::Unpacked::kTooLarge ? "it unpacks to more bytes than its archive says"
                                 : result == ct::Unpacked::kRefused && sink.failure() ? "cannot be unpacked: " + sink.failure().text
                                                                                  : std::string(ct::unpacked_reason(result));
            run.tell_problem(said + reason + "; not read");
            return;
        }
    }
    uint8_t* block = sink.finish(&why);
    if (block == nullptr) {
        run.tell_problem(said + "cannot be read: " + why.text);
        return;
    }
    const uint8_t* bytes = block + picx::kByteSetHeader;
    const size_t size = size_t(m.size);
    if (encloses_itself(run, bytes, size, c)) {
        free_block(block);
        run.tell_problem(said + "its bytes are those of a container that holds it; not read again");
        return;
    }

    // Its place among the run's names: each folder on its path shared with
    // the members before, its own name (a picture's, or its folder's) fresh.
    std::vector<std::string> parts = ct::safe_member_path(name);
    if (parts.empty()) parts.push_back("member_" + number_text(m.header_offset));
    std::vector<ProgramText> names = base;
    ProgramText at = folder;
    const auto unmappable = [&] {
        free_block(block);
        run.tell_problem(said + "its name needs more characters than picx can map; not read");
    };
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        ProgramText part;
        if (!program_part(parts[i], &part)) return unmappable();
        part = ProgramText(run.claim_name(at, part.bytes, Run::Claim::kFolder));
        at.bytes += "\\" + part.bytes;
        names.push_back(part);
    }
    ProgramText own;
    if (!program_part(parts.back(), &own)) return unmappable();

    ContainerStep step;
    step.format = ct::kind_name(c.kind);
    step.offset = c.start;
    step.member = name;
    step.member_offset = m.header_offset;
    const ProgramText path(run.content_path().bytes + "\\" + own.bytes);
    if (run.member_depth() == 0) run.pace.member_at = c.start + m.header_offset;

    // A whole picture is written under its own name; any other member is
    // read into a folder of that name. The test's walks are the member's.
    picx::pictures::WalkBound work;
    work.limit = Run::kWalkStepsPerByte * uint64_t(size) + Run::kMemberWalkSlack;
    Format format;
    const bool whole = whole_picture(run, bytes, size, &work, &format);
    // (put_picture claims a picture's name as it writes it.)
    const std::string own_name = whole ? own.bytes : run.claim_name(at, own.bytes, Run::Claim::kMemberFolder);
    if (!whole) names.push_back(ProgramText(own_name));
    run.enter_member(block, path, names, step);
    if (whole) {
        PictureEntry entry;
        entry.name = own_name;
        entry.offset = 0;
        read_picture_header(picx::pictures::format_info(format).kind, bytes, size, &entry);
        const os::Piece piece{bytes, size};
        if (!stop_requested() && !put_picture(ProgramText(at.bytes + "\\" + entry.name), entry, &piece, 1, false)) {
            ++*not_written;
        }
    } else {
        const int32_t report = extract_whole_file(path, run.pictures_folder());
        if (report > 0) *not_written += report;
    }
    run.leave_member();
}

}  // namespace

void plan_containers(Run& run, ContainerPlan* plan) {
    const picx::ByteView content(run.content_bytes(), run.content_size());
    plan->found = ct::find_containers(content, &run.walk_bound());
    if (plan->found.empty()) return;
    if (run.member_depth() >= kMostContainerDepth) {
        run.tell_problem(container_name(plan->found.front()) + ": containers nested more than " +
                         number_text(kMostContainerDepth) + " deep are not opened");
        plan->found.clear();
        return;
    }
    uint64_t held = held_by_members(run);
    plan->checked.resize(plan->found.size());
    for (size_t ci = 0; ci < plan->found.size(); ++ci) {
        const ct::Container& c = plan->found[ci];
        plan->checked[ci].assign(c.members.size(), false);
        for (size_t mi = 0; mi < c.members.size() && mi < kMostMembers; ++mi) {
            const ct::Member& m = c.members[mi];
            if (m.is_folder || m.size == 0) continue;
            if (m.size > kLargestByteSet || held + m.size > kMostHeldAtOnce) continue;
            if (c.start + m.data_offset > content.size || m.stored_size > content.size - (c.start + m.data_offset)) continue;
            if (m.method == ct::Method::kDeflated) {
                plan->deflated.push_back(ContainerPlan::Deflated{c.start + m.data_offset, c.start + m.data_offset + m.stored_size,
                                                                 uint32_t(ci), uint32_t(mi), -1});
                continue;
            }
            if (m.method != ct::Method::kStored || m.size != m.stored_size) continue;
            DiscardSink discard;
            if (ct::unpack_member(content, c, m, m.size, discard) != ct::Unpacked::kWhole) continue;
            plan->checked[ci][mi] = true;
            plan->stored.emplace_back(c.start + m.data_offset, c.start + m.data_offset + m.size);
        }
    }
    std::sort(plan->stored.begin(), plan->stored.end());
    std::sort(plan->deflated.begin(), plan->deflated.end(),
              [](const ContainerPlan::Deflated& a, const ContainerPlan::Deflated& b) { return a.start < b.start; });
}

bool deflated_member_whole(Run& run, ContainerPlan* plan, size_t ci, size_t mi) {
    const picx::ByteView content(run.content_bytes(), run.content_size());
    const ct::Container& c = plan->found[ci];
    const ct::Member& m = c.members[mi];
    // The step will read it only while the file's budget of unpacked bytes
    // lasts, spent by the members before it in their order.
    uint64_t before = 0;
    for (size_t i = 0; i <= ci; ++i) {
        const std::vector<ct::Member>& members = plan->found[i].members;
        const size_t end = i == ci ? mi : std::min(members.size(), kMostMembers);
        for (size_t k = 0; k < end; ++k) {
            if (members[k].method != ct::Method::kStored && members[k].size <= kLargestByteSet) before += members[k].size;
        }
    }
    if (before > run.unpack_left || m.size > run.unpack_left - before) return false;
    DiscardSink discard;
    return ct::unpack_member(content, c, m, m.size, discard) == ct::Unpacked::kWhole;
}

int32_t extract_containers(const ProgramText& file, const ProgramText& folder) {
    Run& run = current_run();
    if (!run.chosen(picx::kPictureContainers)) return 0;
    uint8_t* read = run.read_content(file);
    if (read == nullptr) {
        run.take_back_output_folder();
        return -1;
    }
    free_block(read);  // the run keeps its own share while it lasts
    if (run.containers().found.empty()) return 0;
    begin_kind(picx::kPictureContainers);
    int32_t not_written = 0;
    const size_t count = run.containers().found.size();
    for (size_t ci = 0; ci < count && !stop_requested(); ++ci) {
        const ct::Container& c = run.containers().found[ci];
        ++run.outcome().containers_opened;
        for (const std::string& line : c.problems) run.tell_problem(container_name(c) + ": " + line);
        if (c.members.size() > kMostMembers) {
            run.tell_problem(container_name(c) + ": it lists " + number_text(c.members.size()) + " members; the first " +
                             number_text(kMostMembers) + " are read");
        }
        // A container that is not the content's start keeps its members in
        // a folder of its own, named after its kind and offset.
        std::vector<ProgramText> base;
        ProgramText at = folder;
        if (c.start != 0) {
            std::string kind = ct::kind_name(c.kind);
            kind[0] = char(std::toupper(static_cast<unsigned char>(kind[0])));
            base.push_back(ProgramText(run.claim_name(at, kind + "_" + number_text(c.start), Run::Claim::kMemberFolder)));
            at.bytes += "\\" + base.back().bytes;
        }
        for (size_t mi = 0; mi < c.members.size() && mi < kMostMembers && !stop_requested(); ++mi) {
            const ct::Member& m = run.containers().found[ci].members[mi];
            if (m.is_folder || m.size == 0) continue;
            read_member(run, ci, mi, base, at, &not_written);
        }
    }
    return not_written;
}

int32_t extract_whole_file(const ProgramText& file, const ProgramText& folder) {
    const char* file_text = file.bytes.c_str();
    const char* folder_text = folder.bytes.c_str();
    // Text parameters go by reference: the addresses of variables that hold them.
    const uint32_t words[] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&file_text)),
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&folder_text))};
    uint32_t result = 0;
    if (!call_registered_routine(picx::kRoutineExtractFile, 2, words, &result)) {
        fatal_error("RunExtraction: the image registered no routine for one file's extraction");
    }
    int32_t report = static_cast<int32_t>(result);
    if (report < 0 || stop_requested()) return report;
    const int32_t more = extract_containers(file, folder);
    return more < 0 ? report : report + more;
}

}  // namespace rtlib
