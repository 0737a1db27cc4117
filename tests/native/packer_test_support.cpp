/*
 * Runs programs as child processes for the packer's tests and builds the file trees those tests
 * pack. The three run functions all go through runWith, which sends the child's output to
 * temporary files and reads them back once the child has ended. applicationTree() is the one
 * description of the tree: makeApplicationTree() writes it to disk and adds links, and
 * packedApplicationTree() derives from it the list that includes the files behind those links. A
 * change to a link therefore has to be made in both of these functions.
 */
#include "tests/native/packer_test_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/common/program_image.h"

extern char** environ;

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tarvos-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer; afterwards pattern
    // holds the name of the directory it made.
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // An exception leaving a destructor would end the whole test program, so a failed removal is
    // dropped here.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {
std::string readAll(FILE* file) {
    std::string bytes;
    // The child wrote through a duplicate of this file's descriptor, and duplicates share one
    // offset. It now stands at the end of the output, so without the rewind nothing would be read.
    rewind(file);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    return bytes;
}

}  // namespace

ProgramRun runPacker(const std::vector<std::string>& arguments) {
    return runProgram(TARVOS_PACK_PROGRAM, arguments);
}

namespace {
// Starts `program`, runs `meanwhile(pid)` while it runs, then waits for it.
template <typename Meanwhile>
ProgramRun runWith(const std::string& program, const std::vector<std::string>& arguments,
                   Meanwhile meanwhile) {
    // argv points into these copies, so they must outlive the spawn, and pointers are taken only
    // after the last insertion, which could still move the strings.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // With files instead of pipes the child can print any amount without blocking while nobody
    // reads.
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    if (out == nullptr || err == nullptr) throw std::runtime_error("tmpfile failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    pid_t pid = 0;
    // posix_spawn doesn't search PATH, so program has to be a path. It returns an error number, 0
    // for success; on failure there is no child to wait for, and the throw comes only after both
    // files are closed.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    if (spawned == 0) {
        meanwhile(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        // waitpid without WUNTRACED reports only a child that has ended, so one of the two cases
        // applies: exit code 2 gives status 2 and signal 0, death by signal 15 gives status -1 and
        // signal 15.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    run.out = readAll(out);
    run.err = readAll(err);
    fclose(out);
    fclose(err);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    return run;
}
}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    return runWith(program, arguments, [](pid_t) {});
}

ProgramRun runPackerInterrupted(const std::vector<std::string>& arguments, const fs::path& watched,
                                int signal) {
    return runWith(TARVOS_PACK_PROGRAM, arguments, [&](pid_t pid) {
        // Up to a minute for the partial output to appear; a program that ends sooner is simply waited for.
        for (int tries = 0; tries < 6000 && partialFiles(watched).empty(); ++tries) {
            int status = 0;
            // WNOHANG gives 0 while the child runs. A result equal to pid means it has ended and
            // been reaped, so the throw leaves before kill or the wait in runWith could use a pid
            // that is no longer the child's.
            if (waitpid(pid, &status, WNOHANG) == pid)
                throw std::runtime_error("ended before it was interrupted");
            usleep(10000);
        }
        // Reached when a partial file shows up or after 6000 sleeps of 10 ms. The child hasn't
        // been reaped on this path, so pid still names it even if it has just ended.
        kill(pid, signal);
    });
}

uint32_t expectedChecksum(const std::string& bytes) {
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // Empty input has CRC-32 0 as well, so both empty.dat and zero-crc.bin of the tree give 1.
    return crc == 0 ? 1 : static_cast<uint32_t>(crc);
}

const std::vector<TreeFile>& applicationTree() {
    // The split literals keep a hex escape from swallowing a following letter that is also a hex
    // digit, as the "e" after \xA9 would be.
    static const std::vector<TreeFile> tree = {
        {"bin/app.exe", u"bin\\app.exe", programImage(textBytes(5000, 1))},
        {"Zeta.txt", u"Zeta.txt", "capital letters sort first\n"},
        {"a.txt", u"a.txt", "alpha\n"},
        // "/" sorts before "0"; the "\" of the entry name would sort after it.
        {"a/b.txt", u"a\\b.txt", "nested\n"},
        {"a0.txt", u"a0.txt", "zero\n"},
        {"big.bin", u"big.bin", noiseBytes(131072 + 4321, 2)},
        {"dir/sub/deep/leaf.txt", u"dir\\sub\\deep\\leaf.txt", "leaf\n"},
        {"donn\xC3\xA9"
         "es/\xC3\xA9t\xC3\xA9.txt",
         u"donn\u00E9es\\\u00E9t\u00E9.txt", "accents\n"},
        {"empty.dat", u"empty.dat", ""},
        {"lib/x.dll", u"lib\\x.dll", textBytes(70000, 3)},
        {"zero-crc.bin", u"zero-crc.bin", std::string("\x9D\x0A\xD9\x6D", 4)},  // CRC-32 0
        {"~tilde.txt", u"~tilde.txt", "tilde\n"},
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xAA\x9E.txt", u"\u65E5\u672C\\\u8A9E.txt", "cjk\n"},
    };
    return tree;
}

void makeApplicationTree(const fs::path& root) {
    for (const TreeFile& file : applicationTree()) writeFile(root / file.path, file.content);
    // Link targets are resolved from the link's own directory, here root, so they stay inside the
    // tree wherever root is.
    fs::create_symlink("a.txt", root / "alias.txt");
    fs::create_directory_symlink("dir/sub", root / "linked");
    fs::create_directories(root / "emptydir");
}

std::vector<TreeFile> packedApplicationTree() {
    std::vector<TreeFile> tree = applicationTree();
    // Returns a copy of the content, which stays valid when the insertions below move the vector's
    // elements.
    auto find = [&tree](const std::string& path) {
        for (const TreeFile& file : tree) {
            if (file.path == path) return file.content;
        }
        throw std::runtime_error("no " + path + " in the tree");
    };
    auto insertBefore = [&tree](const std::string& before, TreeFile file) {
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            if (it->path == before) {
                tree.insert(it, std::move(file));
                return;
            }
        }
    };
    // The places follow the byte order of the "/" paths: "alias.txt" falls between "a0.txt" and
    // "big.bin", and "linked/" between "lib/" and "zero-crc.bin".
    insertBefore("big.bin", {"alias.txt", u"alias.txt", find("a.txt")});
    insertBefore("zero-crc.bin",
                 {"linked/deep/leaf.txt", u"linked\\deep\\leaf.txt", find("dir/sub/deep/leaf.txt")});
    return tree;
}

std::string joined(const Failure& failure) {
    std::string text;
    for (const std::string& line : failure.lines) text += line + "\n";
    return text;
}

std::vector<std::string> partialFiles(const std::filesystem::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // The size test comes first because size() - 8 would wrap around for a shorter name.
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".partial") == 0) names.push_back(name);
    }
    return names;
}

// Shared by all tests of a suite and set only between its set-up and tear-down; appDir()
// dereferences it unchecked.
TempDir* ApplicationTreeSuite::tree_ = nullptr;

void ApplicationTreeSuite::SetUpTestSuite() {
    tree_ = new TempDir;
    makeApplicationTree(tree_->path());
}

void ApplicationTreeSuite::TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
}
