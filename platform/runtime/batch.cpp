// A batch of files; see batch.h.
//
// What holds for every batch, whatever goes wrong:
//  - Every file is accounted for. A name that cannot be read for any reason
//    (missing, denied, a FIFO or device below a folder, a name the program
//    cannot hold once the mapped codes are used up, a worker that ended under
//    it) becomes an item with its problem: named on standard error, counted in
//    the summary, and the run ends with exit status 1. A batch that reads no
//    file at all ends as a file that cannot be read, its Img<n> taken back.
//  - The workers belong to the run: they end when the parent ends, and a
//    signal to the parent ends them first (workers_linux.cpp). Files that no
//    worker took, because none could be started again, the parent reads.
//  - Every record a worker sends names its file, so -j 1 and -j N say the
//    same lines; the counts come from the files' outcomes.
//  - Links: a name the user gave is taken for what it names (a link to a
//    folder is that folder); below it no link is ever followed, also not one
//    swapped in after the walk (the file is opened with no link followed past
//    the given folder, and the handle must show a regular file).
//  - The output folder Img<n>, and the folders named so in the folder it was
//    made in (what picx wrote there before), are never read; anything else
//    there is read as any input is, also when the input is that folder.
//
// A batch is made of four parts, each in a file of its own:
//  - here, the walk: the files the inputs name, and the folder each file's
//    pictures go into (batch_items);
//  - batch_run.cpp: one file run as a run on it alone would (run_item), the
//    files read one after another, and what the batch ends with (run_batch);
//  - batch_workers.cpp: the same files in worker processes, handed out in
//    groups, what they tell joined in the files' order (run_in_workers);
//  - batch_records.cpp: the records a worker tells its parent with.
#include "platform/runtime/batch.h"

#include <algorithm>
#include <string>
#include <utility>

#include "format/bytes.h"
#include "platform/system/files.h"
#include "platform/system/os.h"

namespace rtlib {

namespace {

// --- the files of a batch -------------------------------------------------------

std::string lower_ascii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// The last name of a path, as the batch names a folder after it.
ProgramText last_name(const ProgramText& path) {
    std::string bytes = path.bytes;
    while (bytes.size() > 1 && text::ends_in_separator(bytes)) bytes.pop_back();
    const size_t separator = text::last_separator(bytes);
    std::string name = separator == std::string::npos ? bytes : bytes.substr(separator + 1);
    if (name.empty() || name == "." || name == ".." || (name.size() == 2 && name[1] == ':')) {
        ProgramText full;  // "." names the folder it is: its own name
        if (os::full_path(path, &full) && full != path) return last_name(full);
        if (name.size() == 2 && name[1] == ':') return ProgramText(name.substr(0, 1));  // a drive: its letter
        return ProgramText("input");
    }
    return ProgramText(name);
}

// Whether `name`, found in the folder `parent`, is an output folder: this
// run's, or one named as output folders are in the folder it was made in.
bool skipped(const ProgramText& parent, const ProgramText& name, const OutputFolders& skip) {
    const ProgramText path(parent.bytes + "\\" + name.bytes);
    if (!skip.output.empty() && os::same_file(path, skip.output)) return true;
    const std::string& n = name.bytes;
    if (skip.prefix.empty() || n.compare(0, skip.prefix.size(), skip.prefix) != 0) return false;
    for (size_t i = skip.prefix.size(); i < n.size(); ++i) {
        if (n[i] < '0' || n[i] > '9') return false;
    }
    return !skip.given.empty() && os::same_file(parent, skip.given);
}

BatchItem problem_item(const ProgramText& source, const std::vector<ProgramText>& names, const os::Failure& why) {
    BatchItem item;
    item.source = source;
    item.folder = names;
    item.problem = why;
    return item;
}

// Every regular file below `folder`, names in byte order, into `items`, each
// with `names` and its path below the folder; `followed`: the bytes of the
// folder's path that the user gave.
void walk(const ProgramText& folder, size_t followed, std::vector<ProgramText>& names, const OutputFolders& skip,
          std::vector<BatchItem>* items) {
    std::vector<os::FolderEntry> entries;
    os::Failure why;
    if (!os::list_folder(folder, &entries, &why, followed)) {
        items->push_back(problem_item(folder, names, why));
        return;
    }
    std::sort(entries.begin(), entries.end(), [](const os::FolderEntry& a, const os::FolderEntry& b) { return a.name.bytes < b.name.bytes; });
    for (const os::FolderEntry& e : entries) {
        const ProgramText path(folder.bytes + "\\" + e.name.bytes);
        names.push_back(e.name);
        switch (e.kind) {
            case os::EntryKind::kFolder:
                if (!skipped(folder, e.name, skip)) walk(path, followed, names, skip, items);
                break;
            case os::EntryKind::kFile: {
                BatchItem item;
                item.source = path;
                item.folder = names;
                item.size = e.size;
                item.followed = followed;
                items->push_back(std::move(item));
                break;
            }
            case os::EntryKind::kOther: {
                // Said from what the name is, never opened: a FIFO would hold the run up.
                os::Failure what = os::read_problem(path);
                if (!what) what = os::failure(os::Reason::kNotRegular, "it is not a regular file");
                items->push_back(problem_item(path, names, what));
                break;
            }
            case os::EntryKind::kUnnamed: {
                BatchItem item = problem_item(
                    folder, names,
                    os::failure(os::Reason::kOther,
                                picx::format_message("its name cannot be carried: this run's paths hold more than %zu different "
                                                     "characters that the program's code page (GBK) lacks",
                                                     text::kMappedCodes)));
                item.shown = text::utf8(ProgramText(folder.bytes + "\\")) + e.shown;
                items->push_back(std::move(item));
                break;
            }
            case os::EntryKind::kLink:
                break;  // never followed below a folder
        }
        names.pop_back();
    }
}

// What a name the user gave is, a link taken for what it names.
os::EntryKind given_kind(const ProgramText& input, uint64_t* size) {
    os::EntryKind kind = os::EntryKind::kOther;
    *size = 0;
    if (!os::entry_kind(input, &kind, size)) return os::EntryKind::kOther;
    if (kind != os::EntryKind::kLink) return kind;
    if (os::file_size(input, size)) return os::EntryKind::kFile;
    return os::read_problem(input).reason == os::Reason::kIsFolder ? os::EntryKind::kFolder : os::EntryKind::kOther;
}

}  // namespace

bool is_batch(const RunOptions& options) {
    if (options.inputs.size() > 1) return true;
    if (options.inputs.empty()) return false;
    uint64_t size;
    return given_kind(options.inputs[0], &size) == os::EntryKind::kFolder;
}

OutputFolders output_folders(const ProgramText& output) {
    OutputFolders f;
    f.output = output;
    const size_t separator = output.bytes.rfind('\\');
    if (separator == std::string::npos || separator == 0) return f;
    f.given = ProgramText(output.bytes.substr(0, separator));
    f.prefix = output.bytes.substr(separator + 1);
    while (!f.prefix.empty() && f.prefix.back() >= '0' && f.prefix.back() <= '9') f.prefix.pop_back();
    return f;
}

std::vector<BatchItem> batch_items(const std::vector<ProgramText>& inputs, const OutputFolders& skip) {
    const os::WalkScope held_while_walked;  // the folders of the walk stay open until it ends
    std::vector<BatchItem> items;
    std::vector<std::string> taken;  // the first names so far, lower case: Windows folders ignore case
    for (const ProgramText& input : inputs) {
        std::string name = last_name(input).bytes;
        const std::string stem = name;
        for (int n = 2; std::find(taken.begin(), taken.end(), lower_ascii(name)) != taken.end(); ++n) {
            name = stem + "_" + std::to_string(n);
        }
        taken.push_back(lower_ascii(name));
        std::vector<ProgramText> names{ProgramText(name)};
        uint64_t size = 0;
        const os::EntryKind kind = given_kind(input, &size);
        if (kind == os::EntryKind::kFolder && !skip.output.empty() && os::same_file(input, skip.output)) {
            // Only what this run writes could be in it.
            items.push_back(problem_item(input, names, os::failure(os::Reason::kOther, "it is the folder this run writes its pictures into")));
        } else if (kind == os::EntryKind::kFolder) {
            walk(input, input.bytes.size(), names, skip, &items);
        } else {
            BatchItem item;
            item.source = input;
            item.folder = names;
            item.size = size;
            items.push_back(std::move(item));
        }
    }
    return items;
}

}  // namespace rtlib
