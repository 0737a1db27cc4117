#pragma once
// Scratch directories, files and runs of the real tarvos-onefile program for the packer's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packer/messages.h"
#include "test_bytes.h"

// A fresh directory below the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

  private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating the directories above it.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when the program didn't exit normally
    int signal = 0;   // the signal that ended it, if one did
    std::string out;
    std::string err;
};

// A failure's lines, each ended by a newline.
std::string joined(const Failure& failure);

// The names of the partial outputs left in `directory`: files whose names end in ".partial".
std::vector<std::string> partialFiles(const std::filesystem::path& directory);

// Runs tarvos-onefile with `arguments` and waits for it.
ProgramRun runPacker(const std::vector<std::string>& arguments);
// Runs tarvos-onefile with `arguments`, and once a partial output appears in `watched`, sends it
// `signal`; then waits for it.
ProgramRun runPackerInterrupted(const std::vector<std::string>& arguments,
                                const std::filesystem::path& watched, int signal);
// Runs `program` with `arguments` and waits for it.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments);

// The checksum the container stores for `bytes`, computed with zlib: CRC-32, 0 given as 1.
uint32_t expectedChecksum(const std::string& bytes);

// One file of an application tree: its path below the application directory, the entry name the
// container should give it, and its content.
struct TreeFile {
    std::string path;
    std::u16string entry;
    std::string content;
};

// The tree the round trips pack: nested directories, an empty file, a file larger than the launcher's
// decoder output buffer, names beyond ASCII, and names whose order depends on the separator.
// The main program is "bin/app.exe". Listed in the order the container must hold them: the main program,
// then ascending bytes of the "/" paths.
const std::vector<TreeFile>& applicationTree();

// Writes applicationTree() below `root`, with a symbolic link to a file and one to a directory that stay
// inside it (packed as the files they lead to), and an empty directory (not packed).
void makeApplicationTree(const std::filesystem::path& root);

// applicationTree() as the packer sees it with those links.
std::vector<TreeFile> packedApplicationTree();

// A suite over one application tree (makeApplicationTree), made once for the whole suite, with a fresh
// scratch directory for each test.
class ApplicationTreeSuite : public testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static const std::filesystem::path& appDir() { return tree_->path(); }

    static TempDir* tree_;
    TempDir scratch_;
};
