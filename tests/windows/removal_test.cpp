// Removing unused versions under Wine, for the launchers the Linux command makes (fixtures\) and the
// same ones made by the Windows command, tarvos-onefile.exe, in the test itself: which of the
// directories beside a launcher's own go, which stay whole, and that a launcher without the setting
// changes nothing. Time passes through the markers: a test moves a recorded day back instead of waiting.
// Every launcher here unpacks into versions\{VERSION} beside itself; the names say the version.
#include "removal/removal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iostream>
#include <thread>

#include "base/byte_order.h"
#include "base/check_record.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "object_names.h"
#include "payload/directories.h"
#include "payload/file_checksum.h"
#include "removal/in_use.h"
#include "removal/version_marker.h"
#include "removal_inputs.h"
#include "templates/template_syntax.h"
#include "test_support.h"

namespace {
struct Maker {
    const char* name;
    bool windowsCommand;  // or the Linux command's fixtures
};
void PrintTo(const Maker& maker, std::ostream* out) {
    *out << maker.name;
}
const Maker kMakers[] = {{"LinuxCommand", false}, {"WindowsCommand", true}};

// A Unix path as Wine's drive Z: shows it.
std::wstring fromUnix(const char* path) {
    std::wstring windows = L"Z:" + fromUtf8(path);
    std::replace(windows.begin(), windows.end(), L'/', L'\\');
    return windows;
}

// The settings of the launcher `name` as the command's options, from removal-launchers.txt: its name,
// then the options, tab-separated.
std::vector<std::wstring> settingsOf(const std::wstring& name) {
    const std::wstring list = fromUtf8(readFileBytes(fromUnix(REMOVAL_LAUNCHERS)));
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(L'\n', start);
        if (end == std::wstring::npos) end = list.size();
        std::vector<std::wstring> fields;
        for (size_t field = start; field <= end;) {
            size_t tab = list.find(L'\t', field);
            if (tab == std::wstring::npos || tab > end) tab = end;
            fields.push_back(list.substr(field, tab - field));
            field = tab + 1;
        }
        if (fields[0] == name) return std::vector<std::wstring>(fields.begin() + 1, fields.end());
        start = end + 1;
    }
    ADD_FAILURE() << "no launcher " << toUtf8(name) << " in removal-launchers.txt";
    return {};
}

// tarvos-onefile.exe makes the launcher `name` at `output`, from what the Linux command made it from.
void makeWithWindowsCommand(const std::wstring& name, const std::wstring& output) {
    std::wstring commandLine = quoteArgument(fromUnix(REMOVAL_WINDOWS_COMMAND)) + L" -q --image " +
                               quoteArgument(fromUnix(REMOVAL_IMAGE));
    for (const std::wstring& option : settingsOf(name)) commandLine += L" " + quoteArgument(option);
    commandLine +=
        L" --container " + quoteArgument(fromUnix(REMOVAL_CONTAINER)) + L" " + quoteArgument(output);
    const RunResult made = runProgram(commandLine);
    EXPECT_EQ(made.exitCode, 0u) << "the Windows command failed: " << made.out << made.err;
}

const wchar_t kCompany[] = L"Veltrane, LLC";
const wchar_t kProduct[] = L"Corvanta Halden";
// The days the removal-1 and removal-2 launchers wait; removal-now-2 waits none.
constexpr uint32_t kDays = 30;

uint32_t today() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return dayOfTicks(uint64_t(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

std::wstring markerOf(const std::wstring& directory) {
    return directory + L"\\" + kMarkerName;
}

uint32_t markerDay(const std::wstring& directory, size_t offset) {
    const std::string bytes = readFileBytes(markerOf(directory));
    if (bytes.size() < offset + 4) return 0;
    return loadU32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

void setMarkerDay(const std::wstring& directory, size_t offset, uint32_t day) {
    std::string bytes = readFileBytes(markerOf(directory));
    ASSERT_GE(bytes.size(), offset + 4) << "no marker in " << toUtf8(directory);
    storeU32(reinterpret_cast<unsigned char*>(&bytes[0]) + offset, day);
    writeFileBytes(markerOf(directory), bytes);
}

// Under Wine, the console host that a console application's start brings along inherits the launcher's
// handles and holds them for a moment after the launcher has ended: a directory looks in use until it
// has gone too.
void waitUntilUnused(const std::wstring& directory) {
    EXPECT_TRUE(waitUntil([&] { return !directoryInUse(directory.c_str()); }, 20000))
        << toUtf8(directory) << " stays in use";
}

std::vector<std::wstring> basicAppFiles(bool withMarker) {
    std::vector<std::wstring> files = listFiles(testProgramDirectory() + L"\\basic-app");
    if (withMarker) files.push_back(kMarkerName);
    std::sort(files.begin(), files.end());
    return files;
}

// A test's directory with launchers of several versions beside each other.
class Versions {
  public:
    explicit Versions(const Maker& maker) : maker_(maker), directory_(freshTestDirectory()) {}

    std::wstring version(const std::wstring& name) const { return directory_ + L"\\versions\\" + name; }

    // The launcher `name` of the maker, beside the others.
    LauncherRun place(const std::wstring& name) const {
        LauncherRun run;
        run.directory = directory_;
        run.launcher = directory_ + L"\\" + name + L".exe";
        run.reportFile = directory_ + L"\\report-" + name + L".txt";
        // Each launcher's name ends in its major version (removal-1 is 1.0.0.0, removal-now-2 2.0.0.0).
        run.unpacked = version(name.substr(name.rfind(L'-') + 1) + L".0.0.0");
        if (maker_.windowsCommand) {
            makeWithWindowsCommand(name, run.launcher);
        } else {
            copyFileOrFail(fixtureLauncher(name), run.launcher);
        }
        return run;
    }

    // Runs `run`, whose directory is `own`, until its removal pass has gone through: its application
    // waits until the pass is recorded in the marker, then ends.
    const RunResult& runUntilPassed(LauncherRun& run, const std::wstring& own,
                                    RunOptions options = {}) const {
        const std::wstring go = directory_ + L"\\passed";
        DeleteFileW(go.c_str());
        options.environment[L"TEST_CHILD_WAIT_FOR"] = go;
        std::thread launcher([&] { runLauncher(run, options); });
        const bool passed = waitUntil([&] { return markerDay(own, kMarkerPassDayOffset) == today(); }, 60000);
        writeFileBytes(go, "");
        launcher.join();
        EXPECT_TRUE(passed) << "no removal pass went through: " << run.result.out << run.result.err;
        return run.result;
    }

    // Starts `run` and returns once its application runs; it ends when `release` is called.
    std::thread hold(LauncherRun& run, const std::wstring& name, RunOptions options = {}) const {
        const std::wstring ready = directory_ + L"\\ready-" + name;
        options.environment[L"TEST_CHILD_READY"] = ready;
        options.environment[L"TEST_CHILD_WAIT_FOR"] = releaseFile(name);
        std::thread launcher([&run, options] { runLauncher(run, options); });
        EXPECT_TRUE(waitUntil([&] { return fileExists(ready); }, 60000)) << "the application never ran";
        return launcher;
    }

    // The file whose creation ends what waits for `name`.
    std::wstring releaseFile(const std::wstring& name) const { return directory_ + L"\\release-" + name; }
    void release(const std::wstring& name) const { writeFileBytes(releaseFile(name), ""); }

  private:
    const Maker& maker_;
    std::wstring directory_;
};

class Removal : public testing::TestWithParam<Maker> {
  protected:
    Versions versions{GetParam()};
    const std::wstring one = versions.version(L"1.0.0.0");
    const std::wstring two = versions.version(L"2.0.0.0");

    // Version 1 unpacked, last used `daysAgo` days ago, and nobody using it now.
    LauncherRun oldVersion(uint32_t daysAgo) {
        LauncherRun old = versions.place(L"removal-1");
        EXPECT_EQ(runLauncher(old).exitCode, 0u) << old.result.out << old.result.err;
        setMarkerDay(one, kMarkerUseDayOffset, today() - daysAgo);
        waitUntilUnused(one);
        return old;
    }

    // A pass of `remover`, whose directory is version 2's, leaves `version` as it was.
    void expectKeptByAPass(LauncherRun& remover, const std::wstring& version) {
        const auto before = snapshot(version);
        versions.runUntilPassed(remover, two);
        EXPECT_EQ(snapshot(version), before);
    }

    // Once nothing uses `version`, the next day's pass of `remover` removes it.
    void expectRemovedByTomorrowsPass(LauncherRun& remover, const std::wstring& version) {
        setMarkerDay(two, kMarkerPassDayOffset, today() - 1);
        waitUntilUnused(version);
        versions.runUntilPassed(remover, two);
        EXPECT_FALSE(directoryExists(version));
    }
};

TEST_P(Removal, AnOldVersionGoesOnceUnusedForItsDays) {
    oldVersion(kDays + 1);
    LauncherRun current = versions.place(L"removal-2");
    RunOptions options;
    options.environment[L"TEST_CHILD_EXIT"] = L"300";
    // Its application's status is the launcher's, as always.
    EXPECT_EQ(versions.runUntilPassed(current, two, options).exitCode, 300u);
    EXPECT_FALSE(directoryExists(one));
    EXPECT_FALSE(directoryExists(one + kRemovalSuffix));
    EXPECT_EQ(listFiles(two), basicAppFiles(true));
}

TEST_P(Removal, AVersionUsedWithinItsDaysIsKept) {
    // Used 30 days ago, maybe until that day's end: not yet unused for 30 whole days.
    oldVersion(kDays);
    LauncherRun current = versions.place(L"removal-2");
    expectKeptByAPass(current, one);
}

TEST_P(Removal, WithNoDaysAVersionGoesAsSoonAsNobodyUsesIt) {
    oldVersion(0);
    LauncherRun current = versions.place(L"removal-now-2");
    versions.runUntilPassed(current, two);
    EXPECT_FALSE(directoryExists(one));
}

TEST_P(Removal, AVersionIsKeptWhileItsLauncherRuns) {
    LauncherRun old = versions.place(L"removal-1");
    std::thread running = versions.hold(old, L"old");
    setMarkerDay(one, kMarkerUseDayOffset, today() - kDays - 1);
    LauncherRun current = versions.place(L"removal-now-2");
    expectKeptByAPass(current, one);
    versions.release(L"old");
    running.join();
    EXPECT_EQ(old.result.exitCode, 0u);
    expectRemovedByTomorrowsPass(current, one);
}

TEST_P(Removal, AVersionIsKeptWhileOnlyAChildOfItsApplicationRuns) {
    LauncherRun old = versions.place(L"removal-1");
    RunOptions spawning;
    spawning.environment[L"TEST_CHILD_SPAWN"] = L"1";
    spawning.environment[L"TEST_CHILD_WAIT_FOR"] = versions.releaseFile(L"child");
    ASSERT_EQ(runLauncher(old, spawning).exitCode, 0u);
    const DWORD pid = static_cast<DWORD>(std::stoul(old.report.at(L"spawned_pid")));
    const UniqueKernelHandle child(OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(child) << "the application's child isn't running";
    setMarkerDay(one, kMarkerUseDayOffset, today() - kDays - 1);
    LauncherRun current = versions.place(L"removal-now-2");
    expectKeptByAPass(current, one);
    versions.release(L"child");
    EXPECT_EQ(WaitForSingleObject(child.get(), 60000), WAIT_OBJECT_0);
    expectRemovedByTomorrowsPass(current, one);
}

TEST_P(Removal, AnotherApplicationsVersionIsKept) {
    // Beside ours, named as a version of ours, marked by the same company's other product.
    LauncherRun other = versions.place(L"removal-other-9");
    ASSERT_EQ(runLauncher(other).exitCode, 0u);
    const std::wstring nine = versions.version(L"9.0.0.0");
    setMarkerDay(nine, kMarkerUseDayOffset, today() - kDays - 1);
    waitUntilUnused(nine);
    LauncherRun current = versions.place(L"removal-now-2");
    expectKeptByAPass(current, nine);
}

TEST_P(Removal, ARemovalCutShortIsFinishedByALaterStart) {
    oldVersion(0);
    // As a pass leaves a version when the application ends in its middle: renamed, some files gone, the
    // marker still there.
    const std::wstring leftover = one + kRemovalSuffix;
    ASSERT_TRUE(MoveFileW(one.c_str(), leftover.c_str()));
    removeTree(leftover + L"\\d1");
    DeleteFileW((leftover + L"\\a.txt").c_str());
    LauncherRun current = versions.place(L"removal-now-2");
    // An application that ends at once ends the launcher at once, with its status, whatever the pass
    // has done by then.
    RunOptions quick;
    quick.environment[L"TEST_CHILD_EXIT"] = L"7";
    EXPECT_EQ(runLauncher(current, quick).exitCode, 7u);
    versions.runUntilPassed(current, two);
    EXPECT_FALSE(directoryExists(leftover));
    EXPECT_EQ(listFiles(two), basicAppFiles(true));
}

// A pass that ended between the marker's deletion and its directory's leaves the renamed directory
// empty, without a marker: a later pass removes it. One that holds anything stays without its marker.
TEST_P(Removal, AnEmptyDirectoryLeftByARemovalCutShortGoes) {
    oldVersion(0);
    const std::wstring empty = versions.version(L"3.0.0.0") + kRemovalSuffix;
    const std::wstring holding = versions.version(L"4.0.0.0") + kRemovalSuffix;
    ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(holding.c_str(), nullptr));
    writeFileBytes(holding + L"\\someone's.txt", "not listed anywhere\n");
    LauncherRun current = versions.place(L"removal-now-2");
    versions.runUntilPassed(current, two);
    EXPECT_FALSE(directoryExists(empty));
    EXPECT_TRUE(fileExists(holding + L"\\someone's.txt"));
}

TEST_P(Removal, AtMostOnePassADay) {
    LauncherRun current = versions.place(L"removal-now-2");
    versions.runUntilPassed(current, two);
    oldVersion(0);
    // Today's pass went through already: this start makes none. Its marker records today's use
    // already, so only a pass's record would write to it; and a pass ends with its launcher.
    moveWriteTimeBack(markerOf(two));
    const uint64_t written = lastWriteTime(markerOf(two));
    ASSERT_EQ(runLauncher(current).exitCode, 0u);
    EXPECT_EQ(lastWriteTime(markerOf(two)), written) << "a second pass went through today";
    EXPECT_TRUE(directoryExists(one));
    expectRemovedByTomorrowsPass(current, one);
}

TEST_P(Removal, TheMarkerListsEveryEntryAndRecordsAUseOnceADay) {
    LauncherRun old = versions.place(L"removal-1");
    versions.runUntilPassed(old, one);
    const std::string bytes = readFileBytes(markerOf(one));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    MarkerHead head;
    ASSERT_TRUE(readMarkerHead(data, bytes.size(), kCompany, kProduct, head));
    EXPECT_EQ(head.useDay, today());
    EXPECT_TRUE(head.checksums);
    // Each entry with its size and the checksum the container stores for it.
    std::map<std::wstring, std::pair<uint64_t, uint32_t>> listed;
    MarkerRecord record;
    size_t at = head.listOffset;
    for (MarkerRead read;
         (read = readMarkerRecord(data, bytes.size(), head, at, record)) == MarkerRead::kRecord;) {
        std::wstring name;
        for (size_t i = 0; i < record.units; ++i) name += static_cast<wchar_t>(loadU16(record.name + 2 * i));
        listed[name] = {record.size, record.checksum};
    }
    EXPECT_EQ(at, bytes.size()) << "the list doesn't end the marker";
    std::map<std::wstring, std::pair<uint64_t, uint32_t>> files;
    for (const std::wstring& file : basicAppFiles(false)) {
        const std::string content = readFileBytes(testProgramDirectory() + L"\\basic-app\\" + file);
        const uint32_t crc =
            uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
        files[file] = {content.size(), crc == 0 || content.empty() ? 1 : crc};
    }
    EXPECT_EQ(listed, files);

    // The first start of a day records it; a later start the same day writes nothing.
    setMarkerDay(one, kMarkerUseDayOffset, today() - 1);
    ASSERT_EQ(runLauncher(old).exitCode, 0u);
    EXPECT_EQ(markerDay(one, kMarkerUseDayOffset), today());
    moveWriteTimeBack(markerOf(one));
    const uint64_t written = lastWriteTime(markerOf(one));
    ASSERT_EQ(runLauncher(old).exitCode, 0u);
    EXPECT_EQ(lastWriteTime(markerOf(one)), written);
}

TEST_P(Removal, WithoutTheSettingALauncherChangesNothingButItsOwnFiles) {
    oldVersion(kDays + 1);
    const auto before = snapshot(one);
    LauncherRun plain = versions.place(L"removal-off-2");
    std::thread running = versions.hold(plain, L"plain");
    EXPECT_FALSE(directoryInUse(two.c_str()))
        << "a launcher without the setting says its directory is in use";
    // A pass is made only by a start that keeps a marker, once its application runs, and it ends with
    // the launcher: with no marker by now, and the launcher ended, nothing can change any more.
    EXPECT_FALSE(fileExists(markerOf(two)));
    versions.release(L"plain");
    running.join();
    EXPECT_EQ(plain.result.exitCode, 0u);
    EXPECT_EQ(snapshot(one), before);
    EXPECT_EQ(listFiles(two), basicAppFiles(false));
}

// Objects made under the names of a directory's lock and in-use object before any launcher's, by an
// owner that isn't this user and with a DACL that lets nobody use them: as another user's would be.
// Under Wine every process runs as the same user, so the descriptor says what Windows would.
TEST_P(Removal, SquattedNamesLetTheStartCompleteAndMakeNoDirectoryRemovable) {
    SddlSecurity nobodys(L"O:SYD:");
    UniqueKernelHandle lock(CreateMutexW(nobodys.get(), TRUE, lockNameOf(one).c_str()));
    UniqueKernelHandle inUse(CreateEventW(nobodys.get(), TRUE, FALSE, inUseNameOf(one).c_str()));
    ASSERT_TRUE(lock && inUse);

    // The start goes on without the lock once the bound has passed, and its application runs.
    LauncherRun old = versions.place(L"removal-1");
    const ULONGLONG started = GetTickCount64();
    std::thread running = versions.hold(old, L"old");
    std::cout << "the squatted start took " << GetTickCount64() - started << " ms to its application ("
              << kForeignLockMilliseconds << " ms the bound)\n";
    setMarkerDay(one, kMarkerUseDayOffset, today() - kDays - 1);
    LauncherRun current = versions.place(L"removal-now-2");
    // While the other in-use object is there, the version counts as in use.
    expectKeptByAPass(current, one);
    // Then it goes: nothing of the version's names it in use any more, but its start holds it open.
    lock.reset();
    inUse.reset();
    EXPECT_FALSE(directoryInUse(one.c_str()));
    setMarkerDay(two, kMarkerPassDayOffset, today() - 1);
    expectKeptByAPass(current, one);
    versions.release(L"old");
    running.join();
    EXPECT_EQ(old.result.exitCode, 0u) << old.result.out << old.result.err;
    expectRemovedByTomorrowsPass(current, one);
}

INSTANTIATE_TEST_SUITE_P(Removal, Removal, testing::ValuesIn(kMakers), CaseName());

// How many handles are open to the object behind `object`, in any process.
ULONG handleCount(HANDLE object) {
    struct BasicInformation {
        ULONG attributes;
        ACCESS_MASK grantedAccess;
        ULONG handleCount;
        ULONG pointerCount;
        ULONG reserved[10];
    } information = {};
    using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    ULONG size = 0;
    return query != nullptr && query(object, 0, &information, sizeof information, &size) == 0
               ? information.handleCount
               : 0;
}

// A start that decodes nothing writes a marker anew from the entries' table: removal-undecodable-1 is
// removal-1 with its frame cut and its hash made to match again, so over the complete directory only a
// start that doesn't decode gets through. Its container's length, cut, is another, so it lists the
// directory anew; the list and the texts are those the decoding start wrote.
TEST(RemovalMarker, WrittenFromTheTableAsDecodingWritesIt) {
    const Versions versions(kMakers[0]);
    const std::wstring one = versions.version(L"1.0.0.0");
    LauncherRun decoding = versions.place(L"removal-1");
    ASSERT_EQ(runLauncher(decoding).exitCode, 0u) << decoding.result.out << decoding.result.err;
    const std::string decoded = readFileBytes(markerOf(one));
    LauncherRun looking = versions.place(L"removal-undecodable-1");
    ASSERT_EQ(runLauncher(looking).exitCode, 0u) << looking.result.out << looking.result.err;
    const std::string fromTable = readFileBytes(markerOf(one));
    ASSERT_GT(decoded.size(), kMarkerTextsOffset);
    EXPECT_EQ(fromTable.substr(kMarkerTextsOffset), decoded.substr(kMarkerTextsOffset));
    EXPECT_NE(fromTable.substr(kMarkerContainerLengthOffset, 8),
              decoded.substr(kMarkerContainerLengthOffset, 8));
    EXPECT_EQ(markerDay(one, kMarkerUseDayOffset), today());
}

// What a start decides on its own, called in-process as a launcher's start calls it: a pass is due until
// one is recorded for today in its directory's marker. AtMostOnePassADay sees only that a second start
// made no pass that got anywhere before the launcher ended; this sees that it makes none.
TEST(RemovalPass, IsDueUntilOneIsRecordedToday) {
    const std::wstring directory = freshTestDirectory() + L"\\1.0.0.0";
    copyText(extractionDirectory, kPathCapacity, directory.c_str());
    const RemovalIdentity identity{L"", L"Test Product", 0, MarkerIdentity{0x12345678, 4096}};
    beginRemoval(identity, {L"{VERSION}", matchesTemplateComponent, openFileChecksum, makeParentDirectories});
    // A first start writes the marker anew, with no pass recorded.
    openVersionMarker();
    closeVersionMarker();
    const auto aStartFindsAPassDue = [&] {
        openVersionMarker();
        return removalPassDue();
    };
    EXPECT_TRUE(aStartFindsAPassDue()) << "with no pass recorded";
    // A pass over a parent with no other version in it: it records itself at its end.
    startRemovalPass();
    ASSERT_TRUE(waitUntil([&] { return markerDay(directory, kMarkerPassDayOffset) == today(); }, 60000))
        << "the pass never recorded its end";
    EXPECT_FALSE(aStartFindsAPassDue()) << "with today's pass recorded";
    setMarkerDay(directory, kMarkerPassDayOffset, today() - 1);
    EXPECT_TRUE(aStartFindsAPassDue()) << "with yesterday's pass recorded";
}

// The quick check's record is the launcher's own, as its marker is: a version that keeps one goes when
// unused; a file of its name that is no record keeps the version, as any file the marker doesn't list.
TEST(RemovalMarker, TheQuickChecksRecordGoesWithItsVersion) {
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "the launcher's record" : "a file of its name");
        const Versions versions(kMakers[0]);
        const std::wstring one = versions.version(L"1.0.0.0");
        const std::wstring two = versions.version(L"2.0.0.0");
        LauncherRun old = versions.place(L"removal-quick-1");
        ASSERT_EQ(runLauncher(old).exitCode, 0u) << old.result.out << old.result.err;
        ASSERT_TRUE(fileExists(one + L"\\" + kCheckRecordName));
        if (!record) writeFileBytes(one + L"\\" + kCheckRecordName, "someone's own file\n");
        setMarkerDay(one, kMarkerUseDayOffset, today() - kDays - 1);
        waitUntilUnused(one);
        LauncherRun current = versions.place(L"removal-2");
        versions.runUntilPassed(current, two);
        EXPECT_EQ(directoryExists(one), !record);
    }
}

// A launcher of the image as it was before (old-image/README.md) beside today's: on the same directory
// they wait for the same lock, one after the other they keep its files, and today's remover sees the old
// launcher's in-use object and reads its marker, of the first format; the old remover leaves today's
// versions alone, whose marker it can't read.
TEST(OldAndNewLaunchers, SeeEachOthersNamesAndMarkers) {
    const Versions versions(kMakers[0]);
    const std::wstring two = versions.version(L"2.0.0.0");
    const std::wstring three = versions.version(L"3.0.0.0");
    LauncherRun old = versions.place(L"old-removal-now-2");
    LauncherRun fresh = versions.place(L"removal-now-2");
    for (LauncherRun* run : {&old, &fresh, &old}) {
        EXPECT_EQ(runLauncher(*run).exitCode, 0u)
            << toUtf8(run->launcher) << run->result.out << run->result.err;
        EXPECT_EQ(listFiles(two), basicAppFiles(true)) << toUtf8(run->launcher);
    }

    for (LauncherRun* run : {&old, &fresh}) {
        // The lock as another start of the user's holds it, under the name today's code gives it.
        const UniqueKernelHandle lock(CreateMutexW(nullptr, TRUE, lockNameOf(two).c_str()));
        ASSERT_TRUE(lock);
        std::thread start([run] { runLauncher(*run); });
        EXPECT_TRUE(waitUntil([&] { return handleCount(lock.get()) == 2; }, 60000))
            << toUtf8(run->launcher) << " never opened the lock";
        EXPECT_FALSE(fileExists(run->reportFile)) << toUtf8(run->launcher) << " did not wait for the lock";
        ReleaseMutex(lock.get());
        start.join();
        EXPECT_EQ(run->result.exitCode, 0u) << toUtf8(run->launcher);
    }

    std::thread running = versions.hold(old, L"old");
    EXPECT_TRUE(directoryInUse(two.c_str())) << "today's code doesn't see the old launcher's in-use object";
    setMarkerDay(two, kMarkerUseDayOffset, today() - 1);
    LauncherRun newest = versions.place(L"removal-now-3");
    const auto before = snapshot(two);
    versions.runUntilPassed(newest, three);
    EXPECT_EQ(snapshot(two), before);
    versions.release(L"old");
    running.join();
    waitUntilUnused(two);
    setMarkerDay(three, kMarkerPassDayOffset, today() - 1);
    versions.runUntilPassed(newest, three);
    EXPECT_FALSE(directoryExists(two)) << "the old launcher's version, unused, stays";

    const auto newer = snapshot(three);
    waitUntilUnused(three);
    versions.runUntilPassed(old, two);
    EXPECT_EQ(snapshot(three), newer);
}

TEST(RemovalLaunchers, TheWindowsCommandMakesTheLinuxCommandsLaunchers) {
    const std::wstring directory = freshTestDirectory();
    for (const wchar_t* name : {L"removal-1", L"removal-now-2", L"removal-other-9", L"removal-off-2"}) {
        const std::wstring made = directory + L"\\" + name + L".exe";
        makeWithWindowsCommand(name, made);
        EXPECT_EQ(readFileBytes(made), readFileBytes(fixtureLauncher(name))) << toUtf8(name);
    }
}

// What keeps a version whole, though it is old and unused.
struct KeptWhole {
    std::string name;
    const Maker* maker;
    void (*change)(const std::wstring& version);
};
void PrintTo(const KeptWhole& kept, std::ostream* out) {
    *out << kept.name;
}

struct Change {
    const char* name;
    void (*change)(const std::wstring& version);
};
const Change kChanges[] = {
    {"NoMarker", [](const std::wstring& v) { DeleteFileW(markerOf(v).c_str()); }},
    {"AMarkerCutShort",
     [](const std::wstring& v) {
         const std::string bytes = readFileBytes(markerOf(v));
         writeFileBytes(markerOf(v), bytes.substr(0, bytes.size() - 1));
     }},
    {"AMarkerWhoseListIsNotComplete",
     [](const std::wstring& v) {
         std::string bytes = readFileBytes(markerOf(v));
         std::fill(bytes.begin() + kMarkerImageChecksumOffset, bytes.begin() + kMarkerTextsOffset, '\0');
         writeFileBytes(markerOf(v), bytes);
     }},
    {"AFileTheMarkerDoesNotList",
     [](const std::wstring& v) { writeFileBytes(v + L"\\saved.txt", "mine\n"); }},
    {"AListedFileOfAnotherSize",
     [](const std::wstring& v) { writeFileBytes(v + L"\\a.txt", readFileBytes(v + L"\\a.txt") + "more"); }},
    // Its checksum tells: the marker holds each file's.
    {"AListedFileChangedInPlaceWithItsSizeKept",
     [](const std::wstring& v) {
         std::string bytes = readFileBytes(v + L"\\a.txt");
         bytes[0] ^= 1;
         writeFileBytes(v + L"\\a.txt", bytes);
     }},
    {"AListedFileUnderAnotherName",
     [](const std::wstring& v) { MoveFileW((v + L"\\one.bin").c_str(), (v + L"\\d1\\one.bin").c_str()); }},
};

std::vector<KeptWhole> keptWholeCases() {
    std::vector<KeptWhole> cases;
    for (const Maker& maker : kMakers) {
        for (const Change& change : kChanges) {
            cases.push_back({std::string(maker.name) + "_" + change.name, &maker, change.change});
        }
    }
    return cases;
}

class KeptWholeVersion : public testing::TestWithParam<KeptWhole> {};

TEST_P(KeptWholeVersion, ThoughOldAndUnused) {
    const Versions versions(*GetParam().maker);
    const std::wstring one = versions.version(L"1.0.0.0");
    LauncherRun old = versions.place(L"removal-1");
    ASSERT_EQ(runLauncher(old).exitCode, 0u);
    setMarkerDay(one, kMarkerUseDayOffset, today() - kDays - 1);
    GetParam().change(one);
    waitUntilUnused(one);
    const auto before = snapshot(one);
    LauncherRun current = versions.place(L"removal-now-2");
    versions.runUntilPassed(current, versions.version(L"2.0.0.0"));
    EXPECT_EQ(snapshot(one), before);
}

INSTANTIATE_TEST_SUITE_P(Removal, KeptWholeVersion, testing::ValuesIn(keptWholeCases()), CaseName());
}  // namespace
