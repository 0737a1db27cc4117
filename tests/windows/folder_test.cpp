// {HOME} and {CACHE_DIR} come from the shell's folders, which the registry can redirect. These tests
// change the user's shell folders for a moment, so ctest runs them alone.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {
const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Points "Local AppData" elsewhere for the life of the object, then puts the old value back.
class RedirectedLocalAppData {
  public:
    // The key is opened for reading and writing at once, since the same handle serves the query
    // here and the writes in set. The old value has to be read before set overwrites it, or the
    // destructor would put back the redirection itself.
    explicit RedirectedLocalAppData(const std::wstring& folder) {
        RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        // RegQueryValueExW takes the buffer's size in bytes, not characters: 1024 units make 2048.
        DWORD size = sizeof old_;
        RegQueryValueExW(key_, L"Local AppData", nullptr, &type_, reinterpret_cast<BYTE*>(old_), &size);
        set(folder.c_str(), REG_EXPAND_SZ);
    }
    // The old type goes back with the old text. The query doesn't expand %variables%, so a value
    // holding them returns in the same form.
    ~RedirectedLocalAppData() {
        set(old_, type_);
        RegCloseKey(key_);
    }

  private:
    void set(const wchar_t* value, DWORD type) {
        // The size is in bytes and counts the terminating null: three characters give (3 + 1) * 2
        // = 8.
        RegSetValueExW(key_, L"Local AppData", 0, type, reinterpret_cast<const BYTE*>(value),
                       DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    DWORD type_ = REG_EXPAND_SZ;
    wchar_t old_[1024] = {};
};

// Runs the probe as a process of its own, with one argument for each template, and splits its
// output into lines. The tests expect 1, a tab and the expanded text for success, and 0 in place
// of the 1 for failure.
std::vector<std::wstring> expand(const std::vector<std::wstring>& templates) {
    std::wstring commandLine = quoteArgument(testProgramDirectory() + L"\\template_probe.exe");
    for (const std::wstring& t : templates) commandLine += L" " + quoteArgument(t);
    const RunResult result = runProgram(commandLine);
    std::vector<std::wstring> lines;
    const std::wstring out = fromUtf8(result.out);
    for (size_t start = 0; start < out.size();) {
        const size_t end = out.find(L'\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::wstring userName() {
    wchar_t name[256] = {};
    GetEnvironmentVariableW(L"USERNAME", name, 256);
    return name;
}

TEST(Folders, HomeAndCacheAreTheProfileFolders) {
    const std::wstring profile = L"C:\\users\\" + userName();
    // The second placeholder is in lower case and still has to expand.
    EXPECT_EQ(expand({L"{HOME}", L"{cache_dir}\\x"}),
              (std::vector<std::wstring>{L"1\t" + profile, L"1\t" + profile + L"\\AppData\\Local\\x"}));
}

TEST(Folders, CacheFollowsTheRegistryWithoutItsTrailingBackslash) {
    // CreateDirectoryW makes one level at a time, so the parent comes first. The folder must exist
    // before the probe runs: a missing one fails the expansion, as the last test here shows.
    CreateDirectoryW(L"C:\\tarvos-redirected", nullptr);
    CreateDirectoryW(L"C:\\tarvos-redirected\\cache", nullptr);
    RedirectedLocalAppData redirect(L"C:\\tarvos-redirected\\cache\\");
    EXPECT_EQ(expand({L"{CACHE_DIR}\\x"}),
              (std::vector<std::wstring>{L"1\tC:\\tarvos-redirected\\cache\\x"}));
}

TEST(Folders, ProfileWithNonAsciiCharactersWorksEndToEnd) {
    const std::wstring profile = L"C:\\users\\J\u00fcrgen \u6570\u636e";
    // The empty part makes the profile directory itself, which the two below it need.
    for (const wchar_t* part : {L"", L"\\AppData", L"\\AppData\\Local"})
        CreateDirectoryW((profile + part).c_str(), nullptr);
    RedirectedLocalAppData redirect(profile + L"\\AppData\\Local");
    const std::wstring directory = freshTestDirectory();
    RunOptions options;
    options.environment[L"TEST_CHILD_REPORT"] = directory + L"\\report.txt";
    // The launcher lies in the test directory, so its files reach the profile only through the
    // redirected folder.
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"in-cache", directory)), options);
    ASSERT_EQ(result.exitCode, 0u) << result.err;
    const std::wstring unpacked = profile + L"\\AppData\\Local\\tarvos-tests\\in-cache";
    EXPECT_EQ(readChildReport(directory + L"\\report.txt").at(L"self"), unpacked + L"\\child.exe");
    EXPECT_EQ(listFiles(unpacked), listFiles(testProgramDirectory() + L"\\basic-app"));
    removeTree(profile);
}

// A user name in Cyrillic: a file that can't be written is named in the process's ANSI code page,
// 1252 in the test prefix, where each Cyrillic letter is '?'.
TEST(Folders, FailureInACyrillicProfileNamesThePath) {
    ASSERT_EQ(GetACP(), 1252u) << "the bytes below are those of code page 1252";
    const std::wstring profile =
        L"C:\\users\\\u0410\u043d\u043d\u0430 \u041f\u0435\u0442\u0440\u043e\u0432\u0430";
    for (const wchar_t* part : {L"", L"\\AppData", L"\\AppData\\Local"})
        CreateDirectoryW((profile + part).c_str(), nullptr);
    RedirectedLocalAppData redirect(profile + L"\\AppData\\Local");
    const std::wstring unpacked = profile + L"\\AppData\\Local\\tarvos-tests\\in-cache";
    CreateDirectoryW((profile + L"\\AppData\\Local\\tarvos-tests").c_str(), nullptr);
    CreateDirectoryW(unpacked.c_str(), nullptr);
    // A file named d1 keeps the directories d1\d2\d3\d4 from being made, so deep.txt can't be
    // opened.
    writeFileBytes(unpacked + L"\\d1", "a file, not a directory");
    const RunResult result = runProgram(quoteArgument(placeLauncher(L"in-cache", freshTestDirectory())));
    // The profile's four letters, space and seven letters become four question marks, a space and
    // seven more.
    EXPECT_EQ(result.err,
              "Error, failed to open 'C:\\users\\???? "
              "???????\\AppData\\Local\\tarvos-tests\\in-cache\\d1\\d2\\d3\\d4\\deep.txt' for writing.\r\n");
    EXPECT_EQ(result.exitCode, 2u);
    removeTree(profile);
}

TEST(Folders, CacheFolderThatCantBeObtainedFailsTheExpansion) {
    RedirectedLocalAppData redirect(L"C:\\tarvos-missing\\nowhere");
    // The 0 reports the failure, and the text ahead of the placeholder is still printed.
    EXPECT_EQ(expand({L"before\\{CACHE_DIR}"}), (std::vector<std::wstring>{L"0\tbefore\\"}));
}
}  // namespace
