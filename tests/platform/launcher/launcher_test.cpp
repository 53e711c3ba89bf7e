// End-to-end tests of the launcher on Linux. Each test lays out a fresh tree
// under a temporary directory (a copy of picx, runtime modules built by these
// tests, a registry), runs picx there and checks its exit code, what it
// printed, and the calls it made to the Windows stand-ins, which trace them
// into a file (PICX_WINAPI_TRACE).
//
// Paths: the stand-ins speak Windows-style paths, so a call in the trace
// names /tmp/x/rtlib.rtm as \tmp\x\rtlib.rtm.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string kMessage = "Error: The runtime library was not found or is not usable!\n";
const std::string kMessageCall =
    "MessageBoxW(null, \"The runtime library was not found or is not usable!\", \"Error\", 0x10) = 1";

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string windows(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The line that the usable test module prints when its start routine runs.
std::string started_from(const fs::path& module) {
    std::string image = read_file(PICX_TEST_PROGRAM_IMAGE).substr(0, 16);
    std::string hex;
    for (unsigned char byte : image) {
        const char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return "start request=1000 module=" + module.string() + " image=" + hex + "\n";
}

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> calls;  // trace lines, in order

    // The functions called, in order, without their arguments.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const std::string& call : calls)
            result.push_back(call.substr(0, call.find('(')));
        return result;
    }
    bool has_call(const std::string& line) const {
        return std::find(calls.begin(), calls.end(), line) != calls.end();
    }
    size_t position(const std::string& name) const {
        std::vector<std::string> all = names();
        return size_t(std::find(all.begin(), all.end(), name) - all.begin());
    }
};

// The calls of a start from the install path, when nothing was tried beside
// the executable.
const std::vector<std::string> kRegistryOnlyStart = {"GetModuleFileNameW", "RegOpenKeyExW", "RegQueryValueExW",
                                                     "RegCloseKey",        "LoadLibraryW",  "GetProcAddress",
                                                     "ExitProcess"};
// The same after loading "rtlib.rtm" beside the executable failed.
const std::vector<std::string> kRegistryStart = {"GetModuleFileNameW", "LoadLibraryW",   "RegOpenKeyExW",
                                                 "RegQueryValueExW",   "RegCloseKey",    "LoadLibraryW",
                                                 "GetProcAddress",     "ExitProcess"};

class LauncherTest : public testing::Test {
protected:
    void SetUp() override {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/picx-launcher-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path place_picx(const fs::path& dir, const std::string& name = "picx") {
        fs::create_directories(dir);
        fs::copy_file(PICX_TEST_EXECUTABLE, dir / name);
        return dir / name;
    }

    // kind: "usable", "no_export" or "null_start" (test_module.cpp).
    void place_module(const std::string& kind, const fs::path& file) {
        fs::create_directories(file.parent_path());
        fs::copy_file(fs::path(PICX_TEST_MODULE_DIR) / (kind + ".so"), file, fs::copy_options::overwrite_existing);
    }

    fs::path install_key() const {
        return root_ / "config/rtlib/registry/HKEY_CURRENT_USER/Software/RtLib/Install";
    }
    void set_install_path(const std::string& bytes) { write_file(install_key() / "Path", bytes); }

    // A new directory under the root whose path has exactly `length` characters.
    fs::path directory_of_length(size_t length) {
        std::string path = root_.string();
        EXPECT_GE(length, path.size() + 2);
        while (path.size() < length) {
            size_t room = length - path.size() - 1;
            size_t take = std::min<size_t>(room, 200);
            if (room > take && room - take < 2)
                take = room - 2;  // leave enough for "/" and one more character
            path += "/" + std::string(take, 'd');
        }
        fs::create_directories(path);
        return path;
    }

    // Runs `executable`, from `directory` when one is given.
    Outcome run(const fs::path& executable, const fs::path& directory = fs::path()) {
        fs::path out = root_ / "out.txt", err = root_ / "err.txt", trace = root_ / "trace.txt";
        fs::remove(trace);
        pid_t child = fork();
        if (child == 0) {
            if (!directory.empty() && chdir(directory.c_str()) != 0)
                _exit(126);
            setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
            setenv("HOME", (root_ / "home").c_str(), 1);
            setenv("PICX_WINAPI_TRACE", trace.c_str(), 1);
            int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out_fd, 1);
            dup2(err_fd, 2);
            execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        Outcome outcome;
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "picx did not end normally, status " << status;
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = read_file(out);
        outcome.err = read_file(err);
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);)
            outcome.calls.push_back(line);
        return outcome;
    }

    fs::path root_;
};

// The first place looked at wins, and the registry is not even opened.
TEST_F(LauncherTest, RuntimeBesideTheExecutableIsUsedAndTheRegistryNeverRead) {
    fs::path exe = place_picx(root_ / "Tools");
    place_module("usable", root_ / "Tools/rtlib.rtm");
    place_module("usable", root_ / "Run/rtlib.rtl");
    set_install_path(windows(root_ / "Run"));

    Outcome o = run(exe);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, started_from(root_ / "Tools/rtlib.rtm"));
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.names(), (std::vector<std::string>{"GetModuleFileNameW", "LoadLibraryW", "GetProcAddress", "ExitProcess"}));
    EXPECT_TRUE(o.has_call("LoadLibraryW(\"" + windows(root_ / "Tools/rtlib.rtm") + "\") = module"));
    EXPECT_TRUE(o.has_call("GetProcAddress(module, \"GetStartRoutine\") = address"));
    EXPECT_TRUE(o.has_call("ExitProcess(0)"));
}

// A link to picx (as the package's /usr/bin/picx), started by a name relative
// to the working directory: the runtime is the one beside the real file.
TEST_F(LauncherTest, ThroughALinkTheRuntimeBesideTheRealFileIsUsed) {
    place_picx(root_ / "lib/picx");
    place_module("usable", root_ / "lib/picx/rtlib.rtm");
    place_module("no_export", root_ / "bin/rtlib.rtm");
    fs::create_symlink("../lib/picx/picx", root_ / "bin/picx");

    Outcome o = run("bin/picx", root_);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, started_from(root_ / "lib/picx/rtlib.rtm"));
    std::string real = windows(root_ / "lib/picx/picx");
    EXPECT_TRUE(o.has_call("GetModuleFileNameW(null, room=260) = " + std::to_string(real.size()) + " \"" + real + "\""));
}

// --- folders of any name ----------------------------------------------------------
struct FolderNameCase {
    const char* name;
    std::string folder;  // the bytes of its name
};
void PrintTo(const FolderNameCase& c, std::ostream* os) { *os << c.name; }

class FolderNameTest : public LauncherTest, public testing::WithParamInterface<FolderNameCase> {};

// Paths cross the stand-ins as UTF-16, and the room is 260 characters, not
// bytes: a folder named in Chinese, with a character beyond 16 bits or with a
// byte that is no UTF-8 is found as it is named, beside the executable and
// under the install path (whose registry file holds the path's bytes), also
// when its name takes more bytes than the room has characters.
TEST_P(FolderNameTest, FindsTheRuntimeBesideAndUnderTheInstallPath) {
    fs::path folder = root_ / GetParam().folder;
    fs::path exe = place_picx(folder);
    place_module("usable", folder / "rtlib.rtm");
    Outcome beside = run(exe);
    EXPECT_EQ(beside.exit_code, 0) << beside.err;
    EXPECT_EQ(beside.out, started_from(folder / "rtlib.rtm"));
    EXPECT_TRUE(beside.has_call("LoadLibraryW(\"" + windows(folder / "rtlib.rtm") + "\") = module"));

    fs::path app = place_picx(root_ / "app");
    place_module("usable", folder / "Run/rtlib.rtl");
    set_install_path(windows(folder / "Run"));
    Outcome installed = run(app);
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    EXPECT_EQ(installed.out, started_from(folder / "Run/rtlib.rtl"));
    EXPECT_EQ(installed.names(), kRegistryStart);
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    while (times-- > 0)
        all += text;
    return all;
}

INSTANTIATE_TEST_SUITE_P(Launcher, FolderNameTest,
                         testing::Values(FolderNameCase{"chinese", "图片 工具"},
                                         FolderNameCase{"beyond_16_bits", "\xf0\x9f\x93\x81 pictures"},
                                         FolderNameCase{"not_utf8", "caf\xe9 \xff\xc3"},
                                         FolderNameCase{"more_bytes_than_the_room", repeated("图", 85)}),
                         [](const testing::TestParamInfo<FolderNameCase>& info) { return std::string(info.param.name); });

// --- a module that loads but cannot serve ---------------------------------------
struct UnusableCase {
    const char* name;
    const char* kind;
    bool beside;  // else it lies under the install path
};
void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableModuleTest : public LauncherTest, public testing::WithParamInterface<UnusableCase> {};

// The module is released before the message, and the search is over: a
// usable module under the install path is not tried after an unusable one
// beside the executable.
TEST_P(UnusableModuleTest, ShowsTheMessageAndEndsWithMinusOne) {
    const UnusableCase& c = GetParam();
    fs::path exe = place_picx(root_ / "app");
    if (c.beside) {
        place_module(c.kind, root_ / "app/rtlib.rtm");
        place_module("usable", root_ / "Run/rtlib.rtl");
    } else {
        place_module(c.kind, root_ / "Run/rtlib.rtl");
    }
    set_install_path(windows(root_ / "Run"));

    Outcome o = run(exe);
    EXPECT_EQ(o.exit_code, 255);
    EXPECT_EQ(o.err, kMessage);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.has_call(kMessageCall));
    EXPECT_TRUE(o.has_call("FreeLibrary(module) = 1"));
    EXPECT_LT(o.position("FreeLibrary"), o.position("MessageBoxW"));
    EXPECT_EQ(o.names().back(), "ExitProcess");
    EXPECT_TRUE(o.has_call("ExitProcess(-1)"));
    if (c.beside) {
        EXPECT_EQ(o.position("RegOpenKeyExW"), o.calls.size()) << "the registry was read";
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, UnusableModuleTest,
                         testing::Values(UnusableCase{"beside_without_export", "no_export", true},
                                         UnusableCase{"beside_giving_no_start", "null_start", true},
                                         UnusableCase{"installed_without_export", "no_export", false},
                                         UnusableCase{"installed_giving_no_start", "null_start", false}),
                         [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// --- the install path from the registry -----------------------------------------
struct InstallPathCase {
    const char* name;
    size_t dir_length;  // 0: a short directory
    std::string suffix;   // stored after the directory's name
};
void PrintTo(const InstallPathCase& c, std::ostream* os) { *os << c.name; }

class InstallPathTest : public LauncherTest, public testing::WithParamInterface<InstallPathCase> {
protected:
    fs::path install_dir() { return GetParam().dir_length ? directory_of_length(GetParam().dir_length) : root_ / "Run"; }
};

// With or without a backslash (or a NUL, as the registry stores a text),
// the name is joined with exactly one backslash; the longest directory
// whose "\rtlib.rtl" still fits the 260-character buffer works.
TEST_P(InstallPathTest, JoinsTheNameWithOneBackslash) {
    fs::path dir = install_dir();
    fs::path exe = place_picx(root_ / "app");
    place_module("usable", dir / "rtlib.rtl");
    set_install_path(windows(dir) + GetParam().suffix);

    Outcome o = run(exe);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, started_from(dir / "rtlib.rtl"));
    EXPECT_EQ(o.names(), kRegistryStart);
    EXPECT_TRUE(o.has_call("RegOpenKeyExW(HKEY_CURRENT_USER, \"Software\\RtLib\\Install\", 0, 0x20019) = 0"));
    EXPECT_EQ(o.calls.at(3).rfind("RegQueryValueExW(key, \"Path\", room=518) = 0", 0), 0u) << o.calls.at(3);
    EXPECT_TRUE(o.has_call("LoadLibraryW(\"" + windows(dir) + "\\rtlib.rtl\") = module"));
}

INSTANTIATE_TEST_SUITE_P(Launcher, InstallPathTest,
                         testing::Values(InstallPathCase{"without_backslash", 0, ""},
                                         InstallPathCase{"with_backslash", 0, "\\"},
                                         InstallPathCase{"stored_with_nul", 0, std::string(1, '\0')},
                                         InstallPathCase{"longest_without_backslash", 249, ""},
                                         InstallPathCase{"longest_with_backslash", 249, "\\"}),
                         [](const testing::TestParamInfo<InstallPathCase>& info) { return std::string(info.param.name); });

struct RegistryFailureCase {
    const char* name;
    enum { kNoKey, kNoValue, kRawValue, kDirectory } value;
    size_t size;  // bytes of a raw value, or the directory's length
    const char* suffix;
};
void PrintTo(const RegistryFailureCase& c, std::ostream* os) { *os << c.name; }

class RegistryFailureTest : public LauncherTest, public testing::WithParamInterface<RegistryFailureCase> {};

// Nothing usable in the registry: the message and -1, with the key closed
// whenever it was opened, and no load from a path that did not fit.
TEST_P(RegistryFailureTest, ShowsTheMessageAndEndsWithMinusOne) {
    const RegistryFailureCase& c = GetParam();
    fs::path exe = place_picx(root_ / "app");
    std::vector<std::string> expected = {"GetModuleFileNameW", "LoadLibraryW", "RegOpenKeyExW"};
    if (c.value != c.kNoKey) {
        fs::create_directories(install_key());
        expected.insert(expected.end(), {"RegQueryValueExW", "RegCloseKey"});
    }
    if (c.value == c.kRawValue)
        set_install_path(std::string(c.size, 'a'));
    if (c.value == c.kDirectory) {
        fs::path dir = directory_of_length(c.size);
        place_module("usable", dir / "rtlib.rtl");
        set_install_path(windows(dir) + c.suffix);
    }
    expected.insert(expected.end(), {"MessageBoxW", "ExitProcess"});

    Outcome o = run(exe);
    EXPECT_EQ(o.exit_code, 255);
    EXPECT_EQ(o.err, kMessage);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.names(), expected);
    EXPECT_TRUE(o.has_call(kMessageCall));
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, RegistryFailureTest,
    testing::Values(RegistryFailureCase{"no_key", RegistryFailureCase::kNoKey, 0, ""},
                    RegistryFailureCase{"no_value", RegistryFailureCase::kNoValue, 0, ""},
                    RegistryFailureCase{"value_longer_than_259_characters", RegistryFailureCase::kRawValue, 260, ""},
                    RegistryFailureCase{"value_of_259_characters_without_nul", RegistryFailureCase::kRawValue, 259, ""},
                    RegistryFailureCase{"directory_one_too_long", RegistryFailureCase::kDirectory, 250, ""},
                    RegistryFailureCase{"directory_one_too_long_with_backslash", RegistryFailureCase::kDirectory, 250,
                                        "\\"}),
    [](const testing::TestParamInfo<RegistryFailureCase>& info) { return std::string(info.param.name); });

// --- the executable's own path --------------------------------------------------
struct ModulePathCase {
    const char* name;
    size_t path_length;  // of the executable's path; 0: short
    const char* file_name;
    bool beside;  // whether "rtlib.rtm" beside it is to be used
};
void PrintTo(const ModulePathCase& c, std::ostream* os) { *os << c.name; }

class ModulePathTest : public LauncherTest, public testing::WithParamInterface<ModulePathCase> {};

// Every directory above the executable holds an unusable "rtlib.rtm", so a
// directory taken too short, or from a path that came back cut, shows as the
// failure message. When the executable's directory cannot be had whole, or
// "rtlib.rtm" would not fit after it, the install path is used instead.
TEST_P(ModulePathTest, TakesTheWholeDirectoryOrNone) {
    const ModulePathCase& c = GetParam();
    fs::path dir = c.path_length ? directory_of_length(c.path_length - 1 - strlen(c.file_name)) : root_ / "d";
    fs::path exe = place_picx(dir, c.file_name);
    ASSERT_TRUE(c.path_length == 0 || exe.string().size() == c.path_length);
    place_module("usable", dir / "rtlib.rtm");
    for (fs::path above = dir.parent_path(); above.string().size() >= root_.string().size(); above = above.parent_path())
        place_module("no_export", above / "rtlib.rtm");
    place_module("usable", root_ / "Run/rtlib.rtl");
    set_install_path(windows(root_ / "Run"));

    Outcome o = run(exe);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    if (c.beside) {
        EXPECT_EQ(o.out, started_from(dir / "rtlib.rtm"));
        EXPECT_TRUE(o.has_call("LoadLibraryW(\"" + windows(dir) + "\\rtlib.rtm\") = module"));
    } else {
        EXPECT_EQ(o.out, started_from(root_ / "Run/rtlib.rtl"));
        EXPECT_EQ(o.names(), kRegistryOnlyStart);
    }
}

INSTANTIATE_TEST_SUITE_P(Launcher, ModulePathTest,
                         testing::Values(ModulePathCase{"short_file_name", 0, "ab.x", true},
                                         ModulePathCase{"one_letter_file_name", 0, "a", true},
                                         ModulePathCase{"longest_path", 259, "picx-launcher", true},
                                         ModulePathCase{"no_room_for_the_runtime_name", 259, "picx", false},
                                         ModulePathCase{"path_filling_the_room", 260, "picx", false},
                                         ModulePathCase{"cut_path", 300, "picx", false}),
                         [](const testing::TestParamInfo<ModulePathCase>& info) { return std::string(info.param.name); });

}  // namespace
