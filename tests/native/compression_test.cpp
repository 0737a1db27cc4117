// Compression across threads and the progress it shows: a large record stream is cut into jobs of a
// fixed size, so the output is the same for any number of threads; the writer reports its progress
// while it ends the frame too; the progress line redraws in place and leaves a clean line behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "packer/container_writer.h"
#include "packer/progress.h"
#include "tests/common/case_name.h"
#include "tests/common/program_image.h"
#include "tests/native/packer_test_support.h"
#include "tests/native/test_image.h"

namespace {
std::string fileText(FILE* file) {
    std::string text(static_cast<size_t>(ftell(file)), '\0');
    rewind(file);
    if (!text.empty() && fread(&text[0], 1, text.size(), file) != text.size()) text.clear();
    return text;
}

// What a terminal shows of `output` written to one line: "\r" goes back to its start and later
// characters overwrite earlier ones. @return the line without trailing spaces, and where the cursor is.
struct TerminalLine {
    std::string text;
    size_t cursor = 0;
};

TerminalLine showOnTerminal(const std::string& output) {
    std::string line;
    size_t cursor = 0;
    for (char c : output) {
        if (c == '\r') {
            cursor = 0;
            continue;
        }
        if (cursor == line.size())
            line.push_back(c);
        else
            line[cursor] = c;
        ++cursor;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return {line, cursor};
}

// The last line a terminal shows after `output`, "\r" handled as there.
std::string lastTerminalLine(const std::string& output) {
    std::string text = output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t newline = text.rfind('\n');
    return showOnTerminal(newline == std::string::npos ? text : text.substr(newline + 1)).text;
}

// Application content of `jobs` compression jobs and a half: one large file, compressible but not to
// nothing, as a program is.
std::string severalJobsOfData(int jobs) {
    const size_t size = static_cast<size_t>(kJobSize) * jobs + kJobSize / 2;
    std::string data;
    data.reserve(size);
    for (uint32_t seed = 1; data.size() < size; ++seed) {
        data += textBytes(1 << 20, seed);
        data += noiseBytes(256 << 10, seed);
    }
    data.resize(size);
    return data;
}

// --- The writer -------------------------------------------------------------------------------------

struct Report {
    CompressionProgress state;
    bool ending;           // made while the frame was ended
    unsigned jobsStarted;  // the compressor's own count
};

// One large record: it is cut into jobs (so every worker gets some), the progress never goes back, and
// while the frame is ended, where the last jobs are compressed with no input left to give, the writer
// still reports at least every 32 KiB of output; the last report is the whole stream.
TEST(ContainerWriterJobs, CutOneLargeFileIntoJobsAndReportWhileEndingTheFrame) {
    const std::string data = severalJobsOfData(2);
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    CompressionSettings settings;
    settings.level = 1;
    settings.workers = 4;
    ContainerWriter writer;
    std::vector<Report> reports;
    bool ending = false;
    writer.onProgress = [&](const CompressionProgress& state) {
        const unsigned jobs =
            writer.context ? ZSTD_getFrameProgression(writer.context.get()).currentJobID : 0;
        reports.push_back({state, ending, jobs});
    };
    const std::u16string name = u"app.exe";
    const uint64_t streamBytes = recordHeaderBytes(name) + data.size() + 2;
    ASSERT_TRUE(beginContainer(writer, out, settings, streamBytes));
    writeRecordHeader(writer, name, data.size(), 1);
    for (size_t at = 0; at < data.size(); at += 100000)
        writeStreamBytes(writer, data.data() + at, std::min<size_t>(100000, data.size() - at));
    writeTerminator(writer);
    const uint64_t writtenBeforeEnd = writer.frameBytes;
    ending = true;
    ASSERT_TRUE(endContainer(writer));
    fclose(out);

    ASSERT_FALSE(reports.empty());
    unsigned jobs = 0;
    size_t endReports = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        const CompressionProgress& state = reports[i].state;
        EXPECT_LE(state.compressed, state.read) << i;
        if (i > 0) {
            EXPECT_GE(state.compressed, reports[i - 1].state.compressed) << i;
        }
        jobs = std::max(jobs, reports[i].jobsStarted);
        endReports += reports[i].ending ? 1 : 0;
    }
    EXPECT_EQ(jobs, 3u);  // two and a half jobs of data
    const uint64_t writtenWhileEnding = writer.frameBytes - writtenBeforeEnd;
    EXPECT_GE(writtenWhileEnding, uint64_t(kJobSize) / 32);
    EXPECT_GE(endReports, writtenWhileEnding / (32 << 10));
    const CompressionProgress& last = reports.back().state;
    EXPECT_EQ(last.read, streamBytes);
    EXPECT_EQ(last.compressed, streamBytes);
    EXPECT_EQ(last.produced, writer.frameBytes);
}

// --- The progress line ------------------------------------------------------------------------------

TEST(ProgressLine, ShowsFilesAndCompressedBytesOfTheTotal) {
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    {
        Progress progress(true, 3, 4 << 20, out, std::chrono::milliseconds(0));
        progress.finishEntry();
        progress.update({3 << 20, 1 << 20, 300 << 10});
        const TerminalLine shown = showOnTerminal(fileText(out));
        EXPECT_EQ(shown.text.rfind("  1/3 files  compressed 1.0/4.0 MiB  25%  out 0.3 MiB  0:0", 0), 0u)
            << shown.text;
    }
    // Cleared when it goes: blanks over the whole line, the cursor back at its start.
    const TerminalLine cleared = showOnTerminal(fileText(out));
    EXPECT_EQ(cleared.text, "");
    EXPECT_EQ(cleared.cursor, 0u);
    fclose(out);
}

TEST(ProgressLine, DrawsNothingWhenOff) {
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    {
        Progress progress(false, 3, 100, out, std::chrono::milliseconds(0));
        progress.finishEntry();
        progress.update({100, 50, 10});
    }
    EXPECT_EQ(fileText(out), "");
    fclose(out);
}

// --- The program ------------------------------------------------------------------------------------

// Enough data for three jobs: one large file, so that the workers really share the work.
class ManyJobs : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = new TempDir;
        writeFile(*root_ / "app/app.exe", programImage("main"));
        writeFile(*root_ / "app/data/large.bin", severalJobsOfData(2));
        writeFile(*root_ / "app/data/small.txt", "small");
        const std::vector<unsigned char> image = makeTestImage();
        writeFile(*root_ / "image.exe", std::string(image.begin(), image.end()));
    }
    static void TearDownTestSuite() {
        delete root_;
        root_ = nullptr;
    }
    static std::string app() { return (*root_ / "app").string(); }
    static std::string image() { return (*root_ / "image.exe").string(); }

    static TempDir* root_;
    TempDir out_;
};

TempDir* ManyJobs::root_ = nullptr;

TEST_F(ManyJobs, PackGivesTheSameBytesForAnyNumberOfThreads) {
    std::string reference;
    for (const char* threads : {"1", "2", "7", "16"}) {
        const std::string output = (out_ / (std::string("t") + threads)).string();
        const ProgramRun pack =
            runPacker({"pack", "-q", "--level", "3", "--threads", threads, app(), "app.exe", output});
        ASSERT_EQ(pack.status, 0) << pack.err;
        if (reference.empty()) {
            reference = readFile(output);
        } else {
            EXPECT_TRUE(readFile(output) == reference) << threads << " threads";
        }
    }
}

TEST_F(ManyJobs, MakeTakesThreadsAndGivesTheSameLauncher) {
    std::string reference;
    for (const char* threads : {"1", "7"}) {
        // The same name: the default product is the output's name.
        const std::filesystem::path directory = out_ / threads;
        std::filesystem::create_directory(directory);
        const std::string output = (directory / "app.exe").string();
        const ProgramRun make = runPacker(
            {"-q", "--image", image(), "--level", "3", "--threads", threads, app(), "app.exe", output});
        ASSERT_EQ(make.status, 0) << make.err;
        if (reference.empty()) {
            reference = readFile(output);
        } else {
            EXPECT_TRUE(readFile(output) == reference) << threads << " threads";
        }
    }
    const ProgramRun zero =
        runPacker({"--image", image(), "--threads", "0", app(), "app.exe", (out_ / "zero.exe").string()});
    EXPECT_EQ(zero.status, 2);
    EXPECT_NE(zero.err.find("--threads must be a number from 1 to 256"), std::string::npos) << zero.err;
}

// Run with standard error on a terminal (script(1) gives it a pseudo-terminal): the progress line is
// drawn there and blanked again before the summary line, which stands alone on its line; with -q, or
// with standard error on a pipe, nothing is drawn.
struct TerminalCase {
    const char* name;
    std::vector<std::string> arguments;  // "{app}", "{image}", "{out}" stand for the test's paths
    bool drawn;
    const char* summary;  // how the last line starts
};

std::ostream& operator<<(std::ostream& out, const TerminalCase& c) {
    return out << c.name;
}

const TerminalCase kTerminalCases[] = {
    {"Pack", {"pack", "--level", "1", "{app}", "app.exe", "{out}/c"}, true, "tarvos-onefile: 3 entries, "},
    {"Make",
     {"--image", "{image}", "--level", "1", "{app}", "app.exe", "{out}/app.exe"},
     true,
     "tarvos-onefile: {out}/app.exe: 3 entries, "},
    {"PackQuiet", {"pack", "-q", "--level", "1", "{app}", "app.exe", "{out}/c"}, false, ""},
};

class ProgressOnATerminal : public ManyJobs, public testing::WithParamInterface<TerminalCase> {
  protected:
    std::string expand(std::string text) {
        const std::pair<const char*, std::string> names[] = {
            {"{app}", app()}, {"{image}", image()}, {"{out}", out_.path().string()}};
        for (const auto& name : names) {
            for (size_t at; (at = text.find(name.first)) != std::string::npos;)
                text.replace(at, strlen(name.first), name.second);
        }
        return text;
    }
    // The shell's quoting of `word`.
    static std::string quoted(const std::string& word) {
        std::string text = "'";
        for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return text + "'";
    }
};

TEST_P(ProgressOnATerminal, IsDrawnThenClearedBeforeTheSummary) {
    std::string command = quoted(TARVOS_PACK_PROGRAM);
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments) {
        arguments.push_back(expand(argument));
        command += " " + quoted(arguments.back());
    }
    const ProgramRun run = runProgram("/usr/bin/script", {"-qec", command, "/dev/null"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const bool drawn = run.out.find(" files  compressed ") != std::string::npos;
    EXPECT_EQ(drawn, GetParam().drawn) << run.out;
    if (GetParam().drawn) {
        EXPECT_EQ(lastTerminalLine(run.out).rfind(expand(GetParam().summary), 0), 0u) << run.out;
    } else {
        EXPECT_EQ(run.out, "");
    }
    // Not on a terminal: no progress at all.
    const ProgramRun piped = runPacker(arguments);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgressOnATerminal, testing::ValuesIn(kTerminalCases), CaseName());
}  // namespace
