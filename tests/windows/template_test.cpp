// Directory templates, expanded by the launcher's own code in template_probe.exe, which the tests copy
// to the paths and start in the environments the cases need.
#include <gtest/gtest.h>

#include <cwctype>
#include <iterator>

#include "test_support.h"

namespace {
// One line of the probe's output. `output` counts even when `expanded` is false: it is the text
// left in the buffer when the expansion gave up, and tests compare it too.
struct Expansion {
    bool expanded;
    std::wstring output;
    bool operator==(const Expansion& other) const {
        return expanded == other.expanded && output == other.output;
    }
};

std::ostream& operator<<(std::ostream& out, const Expansion& e) {
    return out << (e.expanded ? "true" : "false") << " \"" << toUtf8(e.output) << "\"";
}

// Without the trailing backslash that probeOptions puts after it in TMP and TEMP, so each expected
// {TEMP} value also checks that the expansion takes that backslash off.
const wchar_t kTemp[] = L"C:\\tarvos temp";

std::wstring probeProgram() {
    return testProgramDirectory() + L"\\template_probe.exe";
}

// Options that fix the folders the expansion reads from the environment.
RunOptions probeOptions() {
    RunOptions options;
    options.environment[L"TMP"] = std::wstring(kTemp) + L"\\";
    options.environment[L"TEMP"] = std::wstring(kTemp) + L"\\";
    // No value for the run variables: {PID}, {TIME}, {TIME_US} and {RANDOM} must then come from
    // the probe itself. A test that wants a stored value sets it on its own copy of these options.
    options.environment[L"TARVOS_ONEFILE_PARENT"] = std::nullopt;
    options.environment[L"TARVOS_ONEFILE_START"] = std::nullopt;
    options.environment[L"TARVOS_ONEFILE_TIME_US"] = std::nullopt;
    options.environment[L"TARVOS_ONEFILE_RANDOM"] = std::nullopt;
    return options;
}

struct ProbeRun {
    RunResult result;
    std::vector<Expansion> expansions;
};

// Runs the probe once with all `arguments`, so the values it fixes on first use are shared by the
// templates in one call and made anew in the next. Options such as --capacity go in the same list
// but print no line, and an abort cuts the output short: check the size of `expansions` before
// indexing it.
ProbeRun runProbe(const std::wstring& probe, const std::vector<std::wstring>& arguments,
                  const RunOptions& options = probeOptions()) {
    std::wstring commandLine = quoteArgument(probe);
    for (const std::wstring& argument : arguments) commandLine += L" " + quoteArgument(argument);
    ProbeRun run;
    run.result = runProgram(commandLine, options);
    const std::wstring out = fromUtf8(run.result.out);
    // Relies on the probe's format: a flag character, a tab, the text, and "\n" after every line,
    // the last one included. "1\tabc\n" becomes {true, "abc"}; an empty result is "1\t", where
    // substr(2) starts exactly at the end and gives an empty string.
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find(L'\n', start);
        const std::wstring line = out.substr(start, end - start);
        run.expansions.push_back({line[0] == L'1', line.substr(2)});
        start = end + 1;
    }
    return run;
}

Expansion expandOne(const std::wstring& templateText, const RunOptions& options = probeOptions()) {
    const ProbeRun run = runProbe(probeProgram(), {templateText}, options);
    EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
    // EXPECT_EQ above doesn't stop the function, and ASSERT can't be used where a value is
    // returned. Without exactly one line the caller gets a marker that fails its comparison, not a
    // read past the end.
    return run.expansions.size() == 1 ? run.expansions[0] : Expansion{false, L"<no output>"};
}

// A copy of the probe at `path`, with its directories.
std::wstring placeProbe(const std::wstring& path) {
    // Starts after "C:\" and creates each prefix that ends before a later backslash: for
    // C:\a\b\tool.exe first C:\a, then C:\a\b. A path such as D:\tool.exe has no later backslash,
    // so nothing is created.
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        // The result is not looked at, because the directory often exists already. One that is
        // really missing shows up when the copy fails.
        CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    }
    copyFileOrFail(probeProgram(), path);
    return path;
}

struct TemplateCase {
    const char* name;
    const wchar_t* templateText;
    bool expanded;
    const wchar_t* output;  // "<DIR>" stands for the probe's directory
};
// googletest finds this by the type's namespace and prints the case's name, where it would
// otherwise dump the struct's bytes.
void PrintTo(const TemplateCase& c, std::ostream* out) {
    *out << c.name;
}

class TemplateTable : public testing::TestWithParam<TemplateCase> {};

// The search goes on after the inserted text, so a `with` that contains `what` doesn't loop.
// `what` must not be empty, since an empty string is found at every position.
std::wstring replaceAll(std::wstring text, const std::wstring& what, const std::wstring& with) {
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

TEST_P(TemplateTable, Expands) {
    const std::wstring directory = L"C:\\tarvos-tests\\" + currentTestName();
    // The {PROGRAM} variables follow the path of the running program, so a copy at a path chosen
    // here is what makes their values known in advance.
    const std::wstring probe = placeProbe(directory + L"\\tool.EXE");
    const ProbeRun run = runProbe(probe, {GetParam().templateText});
    ASSERT_EQ(run.expansions.size(), 1u) << run.result.out << run.result.err;
    EXPECT_EQ(run.expansions[0],
              (Expansion{GetParam().expanded, replaceAll(GetParam().output, L"<DIR>", directory)}));
}

// An unknown name stops the expansion with false and keeps the text before it; an unclosed one is
// dropped and the result is still true. In "a{b{TEMP}" the second brace discards "b", leaving "a"
// and the folder. In "{{TEMP}}" it discards an empty name, {TEMP} expands, and the last "}" stands
// outside a name, so it is copied.
const TemplateCase kTemplates[] = {
    {"EmptyTemplate", L"", true, L""},
    {"LiteralOnly", L"C:\\plain\\path", true, L"C:\\plain\\path"},
    {"NamesIgnoreCase", L"{temp}\\x", true, L"C:\\tarvos temp\\x"},
    {"MixedCaseName", L"{Program_Dir}", true, L"<DIR>"},
    {"TempWithoutTrailingBackslash", L"{TEMP}", true, L"C:\\tarvos temp"},
    {"TempThenOneBackslash", L"{TEMP}\\a", true, L"C:\\tarvos temp\\a"},
    {"Program", L"{PROGRAM}", true, L"<DIR>\\tool.EXE"},
    {"ProgramBaseDropsExeInAnyCase", L"{PROGRAM_BASE}", true, L"<DIR>\\tool"},
    {"ProgramDir", L"{PROGRAM_DIR}\\cache", true, L"<DIR>\\cache"},
    {"Company", L"{COMPANY}", true, L"Test Company"},
    {"Product", L"{PRODUCT}", true, L"Test Product \u00e9"},
    {"Version", L"{VERSION}", true, L"1.2.3.4"},
    {"FileVersion", L"{FILE_VERSION}", true, L"1.2.3.4"},
    {"ProductVersion", L"{PRODUCT_VERSION}", true, L"1.2.3.4"},
    {"UnknownNameKeepsTextBefore", L"before\\{NOPE}\\after", false, L"before\\"},
    {"EmptyNameIsUnknown", L"before{}after", false, L"before"},
    {"SecondBraceRestartsTheName", L"a{b{TEMP}", true, L"aC:\\tarvos temp"},
    {"UnclosedBraceAtTheEndIsDropped", L"abc{TEMP", true, L"abc"},
    {"ClosingBraceOutsideANameIsLiteral", L"a}b", true, L"a}b"},
    {"DoubledBracesKeepTheLastOne", L"{{TEMP}}", true, L"C:\\tarvos temp}"},
};
// The TEST_P body runs once for each row, so a new row in the table is a new test with no other
// change.
INSTANTIATE_TEST_SUITE_P(Template, TemplateTable, testing::ValuesIn(kTemplates), CaseName());

struct ProgramPlace {
    const char* name;
    const wchar_t* path;  // "<DIR>" stands for a directory of the test's own
    const wchar_t* base;
    const wchar_t* directory;
};
void PrintTo(const ProgramPlace& p, std::ostream* out) {
    *out << p.name;
}

class ProgramPlaces : public testing::TestWithParam<ProgramPlace> {};

TEST_P(ProgramPlaces, GiveProgramBaseAndDirectory) {
    const std::wstring directory = L"C:\\tarvos-tests\\" + currentTestName();
    const std::wstring path = replaceAll(GetParam().path, L"<DIR>", directory);
    const std::wstring probe = placeProbe(path);
    // One run for the three variables: the lines come back in argument order, which the indexes
    // below depend on.
    const ProbeRun run = runProbe(probe, {L"{PROGRAM}", L"{PROGRAM_BASE}", L"{PROGRAM_DIR}"});
    ASSERT_EQ(run.expansions.size(), 3u) << run.result.out << run.result.err;
    EXPECT_EQ(run.expansions[0], (Expansion{true, path}));
    EXPECT_EQ(run.expansions[1], (Expansion{true, replaceAll(GetParam().base, L"<DIR>", directory)}));
    EXPECT_EQ(run.expansions[2], (Expansion{true, replaceAll(GetParam().directory, L"<DIR>", directory)}));
}

// Only an .exe ending, in any case, is dropped from the base. At the root of a drive the directory
// is "D:" without a backslash, so that "{PROGRAM_DIR}\cache" has just one. That row needs a D:
// drive the test can write to.
const ProgramPlace kPlaces[] = {
    {"ExeInCapitals", L"<DIR>\\apps\\tool.EXE", L"<DIR>\\apps\\tool", L"<DIR>\\apps"},
    {"OtherExtensionStaysWhole", L"<DIR>\\apps\\tool.bin", L"<DIR>\\apps\\tool.bin", L"<DIR>\\apps"},
    {"DirectoryWithSpaceAndNonAscii", L"<DIR>\\my \u00e4pps\\t.exe", L"<DIR>\\my \u00e4pps\\t",
     L"<DIR>\\my \u00e4pps"},
    {"RootOfADrive", L"D:\\tool.exe", L"D:\\tool", L"D:"},
};
INSTANTIATE_TEST_SUITE_P(Template, ProgramPlaces, testing::ValuesIn(kPlaces), CaseName());

// The capacity includes the terminating null: "abc" needs 4 units, and with 3 only "ab" fits. Each
// --capacity holds until the next, so one run covers both.
TEST(TemplateCapacity, LiteralWithoutRoomMakesTheExpansionFail) {
    const ProbeRun run = runProbe(probeProgram(), {L"--capacity", L"3", L"abc", L"--capacity", L"4", L"abc"});
    ASSERT_EQ(run.expansions.size(), 2u) << run.result.err;
    EXPECT_EQ(run.expansions[0], (Expansion{false, L"ab"}));
    EXPECT_EQ(run.expansions[1], (Expansion{true, L"abc"}));
}

// "Test Company" is 12 units and needs 13 with its null. Where a literal that is too long returns
// false, a value ends the process, before the probe prints its line: hence the empty output.
TEST(TemplateCapacity, ValueWithoutRoomAborts) {
    const ProbeRun fits = runProbe(probeProgram(), {L"--capacity", L"13", L"{COMPANY}"});
    EXPECT_EQ(fits.result.exitCode, 0u);
    const ProbeRun overflows = runProbe(probeProgram(), {L"--capacity", L"12", L"{COMPANY}"});
    EXPECT_EQ(overflows.result.exitCode, kAbortStatus);
    EXPECT_EQ(overflows.result.out, "");
}

// 1023 units is the longest name that is still read, and it fails only as an unknown one, with
// false. One unit more ends the process.
TEST(TemplateCapacity, VariableNameOf1024UnitsAborts) {
    const ProbeRun unknown = runProbe(probeProgram(), {L"{" + std::wstring(1023, L'N') + L"}"});
    ASSERT_EQ(unknown.expansions.size(), 1u);
    EXPECT_EQ(unknown.expansions[0], (Expansion{false, L""}));
    const ProbeRun overflows = runProbe(probeProgram(), {L"{" + std::wstring(1024, L'N') + L"}"});
    EXPECT_EQ(overflows.result.exitCode, kAbortStatus);
}

// A name that a second "{" or the end leaves unclosed is read as far as a closed one, with the same room.
TEST(TemplateCapacity, DroppedNameOf1024UnitsAbortsToo) {
    // Both give true, unlike the closed name of the same length in the test above: a dropped name
    // is not treated as an unknown variable.
    const ProbeRun fits = runProbe(
        probeProgram(), {L"{" + std::wstring(1023, L'N') + L"{TEMP}", L"x{" + std::wstring(1023, L'N')});
    ASSERT_EQ(fits.expansions.size(), 2u) << fits.result.err;
    EXPECT_EQ(fits.expansions[0], (Expansion{true, kTemp}));
    EXPECT_EQ(fits.expansions[1], (Expansion{true, L"x"}));
    const ProbeRun restarted = runProbe(probeProgram(), {L"{" + std::wstring(1024, L'N') + L"{TEMP}"});
    EXPECT_EQ(restarted.result.exitCode, kAbortStatus);
    EXPECT_EQ(restarted.result.out, "");
    const ProbeRun unclosed = runProbe(probeProgram(), {L"x{" + std::wstring(1024, L'N')});
    EXPECT_EQ(unclosed.result.exitCode, kAbortStatus);
    EXPECT_EQ(unclosed.result.out, "");
}

// A module path cut to the room would name another directory (an ancestor of the launcher's, for
// {PROGRAM_DIR}): the expansion fails instead, keeping the text before the variable.
TEST(TemplateCapacity, ModulePathThatDoesNotFitMakesTheExpansionFail) {
    const std::wstring path = expandOne(L"{PROGRAM}").output;
    // The row with capacity 10 expects the path not to fit, which holds only if the path is longer
    // than that.
    ASSERT_GT(path.size(), 10u);
    struct Row {
        size_t capacity;
        const wchar_t* templateText;
        Expansion expected;
    };
    const size_t n = path.size();
    // A path of n units needs n + 1 with its null, and n + 3 after "ab". The {PROGRAM_BASE} row
    // fails at n + 2 although its result, without ".exe", would fit: the whole module path must
    // have room before anything is cut from it.
    const Row rows[] = {
        {n + 1, L"{PROGRAM}", {true, path}},           {n, L"{PROGRAM}", {false, L""}},
        {n + 3, L"ab{PROGRAM}", {true, L"ab" + path}}, {n + 2, L"ab{PROGRAM}", {false, L"ab"}},
        {n + 2, L"ab{PROGRAM_BASE}", {false, L"ab"}},  {n + 2, L"ab{PROGRAM_DIR}", {false, L"ab"}},
        {10, L"{PROGRAM_DIR}\\cache", {false, L""}},   {1, L"{PROGRAM}", {false, L""}},
    };
    std::vector<std::wstring> arguments;
    for (const Row& row : rows) {
        // Every template gets its own --capacity just before it, and only templates print a line,
        // so expansions[i] belongs to rows[i].
        arguments.insert(arguments.end(), {L"--capacity", std::to_wstring(row.capacity), row.templateText});
    }
    const ProbeRun run = runProbe(probeProgram(), arguments);
    EXPECT_EQ(run.result.exitCode, 0u) << run.result.err;
    ASSERT_EQ(run.expansions.size(), std::size(rows)) << run.result.out << run.result.err;
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(run.expansions[i], rows[i].expected)
            << "capacity " << rows[i].capacity << ", " << toUtf8(rows[i].templateText);
    }
}

TEST(TemplateCapacity, TempThatDoesNotFitAppendsNothingAndTrimsWhatCameBefore) {
    RunOptions options = probeOptions();
    // 304 units against a capacity of 100. TEMP keeps the short folder, so the expected "x" also
    // shows that it doesn't stand in for a TMP that is too long.
    options.environment[L"TMP"] = L"C:\\" + std::wstring(300, L't') + L"\\";
    const ProbeRun run = runProbe(probeProgram(), {L"--capacity", L"100", L"x\\{TEMP}"}, options);
    ASSERT_EQ(run.expansions.size(), 1u);
    // The folder adds nothing, yet the trailing backslash is still taken off, and here that is the
    // one from the literal "x\". The expansion counts as a success.
    EXPECT_EQ(run.expansions[0], (Expansion{true, L"x"}));
}

TEST(FullPath, RelativePathBecomesFull) {
    RunOptions options = probeOptions();
    // A relative path is completed from the current directory, so the probe has to start in a
    // known one.
    options.currentDirectory = freshTestDirectory();
    const RunResult result = runProgram(quoteArgument(probeProgram()) + L" --full-path rel\\dir", options);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(fromUtf8(result.out), options.currentDirectory + L"\\rel\\dir");
}

TEST(FullPath, EmptyOrOverlongPathAborts) {
    // The quotes pass an empty argument. Without them the probe would get two arguments, not
    // three, and expand "--full-path" as a template.
    EXPECT_EQ(runProgram(quoteArgument(probeProgram()) + L" --full-path \"\"").exitCode, kAbortStatus);
    // 3 + 4093 = 4096 units leave no room for the null in 4096; the 4095 units of `longest` below
    // just fit.
    const std::wstring overlong = L"C:\\" + std::wstring(4093, L'x');
    EXPECT_EQ(runProgram(quoteArgument(probeProgram()) + L" --full-path " + overlong).exitCode, kAbortStatus);
    const std::wstring longest = L"C:\\" + std::wstring(4092, L'x');
    const RunResult fits = runProgram(quoteArgument(probeProgram()) + L" --full-path " + longest);
    EXPECT_EQ(fits.exitCode, 0u);
    EXPECT_EQ(fromUtf8(fits.out), longest);
}

bool isBase64Url(wchar_t c) {
    return iswalnum(c) || c == L'-' || c == L'_';
}

TEST(RunValues, RandomIsFixedOnFirstUse) {
    const ProbeRun run = runProbe(probeProgram(), {L"{RANDOM}", L"x{RANDOM}"});
    ASSERT_EQ(run.expansions.size(), 2u);
    const std::wstring random = run.expansions[0].output;
    ASSERT_EQ(random.size(), 11u);
    for (wchar_t c : random) EXPECT_TRUE(isBase64Url(c)) << toUtf8(random);
    EXPECT_EQ(run.expansions[1].output, L"x" + random);
    // Eight bytes fill 64 of the 66 bits: the last character's two low bits are zero.
    const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The last character carries four bits of data above two zero bits, so its index is a multiple
    // of 4: data 0001 gives index 4, "E". A character outside the alphabet fails too, as npos % 4
    // is 3.
    EXPECT_EQ(alphabet.find(random.back()) % 4, 0u);
    // A new process draws a new value; two equal ones are a chance of 1 in 2^64.
    const ProbeRun another = runProbe(probeProgram(), {L"{RANDOM}"});
    EXPECT_NE(another.expansions.at(0).output, random);
}

// Stored values are pasted as text, not parsed: the leading zeros, the slash, the non-ASCII letter
// and even a start time that is no number come out as they went in.
TEST(RunValues, StoredValuesAreAppendedUnchanged) {
    RunOptions options = probeOptions();
    options.environment[L"TARVOS_ONEFILE_RANDOM"] = L"any length/\u00fc";
    options.environment[L"TARVOS_ONEFILE_TIME_US"] = L"000042";
    options.environment[L"TARVOS_ONEFILE_START"] = L"not a number";
    const ProbeRun run = runProbe(probeProgram(), {L"{RANDOM}|{TIME_US}|{TIME}"}, options);
    ASSERT_EQ(run.expansions.size(), 1u);
    EXPECT_EQ(run.expansions[0].output, L"any length/\u00fc|000042|not a number");
}

// The same 100-nanosecond count that {TIME} prints, so readings taken before and after the run
// must enclose it.
uint64_t systemTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime;
}

TEST(RunValues, TimeAndMicrosecondsComeFromTheirOwnClockReadings) {
    const uint64_t before = systemTime();
    const ProbeRun run =
        runProbe(probeProgram(), {L"{TIME}", L"--next-microsecond", L"{TIME_US}", L"{TIME}"});
    const uint64_t after = systemTime();
    ASSERT_EQ(run.expansions.size(), 3u);
    const uint64_t time = std::stoull(run.expansions[0].output);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    // The clock has moved on by now, but {TIME} keeps its first reading for the rest of the
    // process.
    EXPECT_EQ(run.expansions[2].output, run.expansions[0].output);
    // Microseconds within a second, always six digits, so small values have leading zeros. The
    // comparison below gets the same part of {TIME} by dividing by 10 and keeping six digits: a
    // reading that ends in 12345678 gives 234567.
    const std::wstring micro = run.expansions[1].output;
    ASSERT_EQ(micro.size(), 6u);
    for (wchar_t c : micro) EXPECT_TRUE(iswdigit(c));
    // Read in a later microsecond than {TIME}'s reading, so it can't be the microsecond part of that
    // reading.
    EXPECT_NE(std::stoul(micro), time / 10 % 1000000);
}

TEST(RunValues, PidReadsTheLauncherVariable) {
    // Without the launcher's variable the probe gives its own process id. at(0) throws if no line
    // was printed, which fails the test cleanly.
    const ProbeRun own = runProbe(probeProgram(), {L"{PID}"});
    EXPECT_EQ(own.expansions.at(0).output, std::to_wstring(own.result.processId));

    RunOptions options = probeOptions();
    options.environment[L"TARVOS_ONEFILE_PARENT"] = L"12345";
    EXPECT_EQ(expandOne(L"{PID}", options).output, L"12345");

    // A variable that is set but empty counts as no value: the process's own id is used again.
    options.environment[L"TARVOS_ONEFILE_PARENT"] = L"";
    const ProbeRun empty = runProbe(probeProgram(), {L"{PID}"}, options);
    EXPECT_EQ(empty.expansions.at(0).output, std::to_wstring(empty.result.processId));

    // Pasted into a directory template, this value would add a step up to the parent directory.
    // The probe aborts on it.
    options.environment[L"TARVOS_ONEFILE_PARENT"] = L"123\\..";
    EXPECT_EQ(runProbe(probeProgram(), {L"{PID}"}, options).result.exitCode, kAbortStatus);
}
}  // namespace
