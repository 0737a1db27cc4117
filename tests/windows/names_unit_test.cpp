// The unpack lock and the in-use object when someone else made an object of their name first, called
// in-process. Under Wine every process runs as the same user, so another user's object is made here
// with another owner in its security descriptor (Wine lets any owner be set), and an object nobody but
// its maker may use with an owner of another and an empty DACL.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h, which it needs
#include <sddl.h>

#include <string>
#include <thread>

#include "base/directory_lock.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "object_names.h"
#include "removal/in_use.h"
#include "test_support.h"

namespace {
// The SID text of the current user, or of the owner the token gives what it makes.
std::wstring tokenSid(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(8) unsigned char buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, kind, buffer, sizeof buffer, &size));
    CloseHandle(token);
    PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
    wchar_t* text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(sid, &text));
    const std::wstring result = text == nullptr ? L"" : text;
    LocalFree(text);
    return result;
}

// Another user's object, which anyone may use; and one nobody but its maker may.
const wchar_t kAnotherUsers[] = L"O:SYD:(A;;GA;;;WD)";
const wchar_t kNobodysToUse[] = L"O:SYD:";

TEST(ObjectOwner, OnlyTheCurrentUsersObjectsAreTheirOwn) {
    const struct {
        const char* name;
        std::wstring sddl;
        bool ours;
    } cases[] = {
        // Wine keeps no owner for an object made without a descriptor; Windows gives the token's.
        {"MadeWithoutADescriptor", L"", true},
        {"OwnedByTheUser", L"O:" + tokenSid(TokenUser) + L"D:(A;;GA;;;WD)", true},
        {"OwnedByWhatTheTokenMakesObjectsWith", L"O:" + tokenSid(TokenOwner) + L"D:(A;;GA;;;WD)", true},
        {"OwnedBySystem", kAnotherUsers, false},
        {"OwnedByTheAdministrators", L"O:BAD:(A;;GA;;;WD)", false},
        {"OwnedByAnotherUser", L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", false},
    };
    for (const auto& row : cases) {
        SddlSecurity security(row.sddl);
        const std::wstring name = L"Local\\TarvosOnefileTest-owner-" + fromUtf8(row.name);
        const UniqueKernelHandle made(CreateMutexW(security.get(), FALSE, name.c_str()));
        ASSERT_TRUE(made) << row.name;
        EXPECT_EQ(ownedByCurrentUser(made.get()), row.ours) << row.name;
        // Opened again, as a launcher finds it.
        const UniqueKernelHandle found(CreateMutexW(nullptr, FALSE, name.c_str()));
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS)) << row.name;
        EXPECT_EQ(ownedByCurrentUser(found.get()), row.ours) << row.name;
    }
    // A handle that may not read the owner can't vouch for one.
    const UniqueKernelHandle made(CreateMutexW(nullptr, FALSE, L"Local\\TarvosOnefileTest-owner-unread"));
    const UniqueKernelHandle synchronizeOnly(
        OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\TarvosOnefileTest-owner-unread"));
    ASSERT_TRUE(synchronizeOnly);
    EXPECT_FALSE(ownedByCurrentUser(synchronizeOnly.get()));
}

// A thread that makes the lock of `directory` under `sddl` and holds it until `release` is set.
class HeldLock {
  public:
    HeldLock(const std::wstring& directory, const std::wstring& sddl)
        : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          made_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        holder_ = std::thread([this, name = lockNameOf(directory), sddl] {
            SddlSecurity security(sddl);
            const UniqueKernelHandle mutex(CreateMutexW(security.get(), TRUE, name.c_str()));
            SetEvent(made_.get());
            WaitForSingleObject(release_.get(), INFINITE);
            if (mutex) ReleaseMutex(mutex.get());
        });
        WaitForSingleObject(made_.get(), INFINITE);
    }
    ~HeldLock() {
        SetEvent(release_.get());
        holder_.join();
    }

  private:
    UniqueKernelHandle release_;
    UniqueKernelHandle made_;
    std::thread holder_;
};

TEST(UnpackLock, AnotherUsersLockMakesNoDirectoryRemovable) {
    const std::wstring directory = freshTestDirectory() + L"\\version";
    SddlSecurity security(kAnotherUsers);
    // Not held, and open to anyone: still not this user's to remove under.
    const UniqueKernelHandle squatted(CreateMutexW(security.get(), FALSE, lockNameOf(directory).c_str()));
    ASSERT_TRUE(squatted);
    EXPECT_FALSE(tryLockDirectory(directory.c_str()).mutex);
    // The user's own lock, not held, is taken.
    const std::wstring other = directory + L"-own";
    const UniqueKernelHandle own(CreateMutexW(nullptr, FALSE, lockNameOf(other).c_str()));
    EXPECT_TRUE(tryLockDirectory(other.c_str()).mutex);
}

TEST(UnpackLock, AnotherUsersFreeLockIsTaken) {
    copyText(extractionDirectory, kPathCapacity, (freshTestDirectory() + L"\\unpacked").c_str());
    SddlSecurity security(kAnotherUsers);
    const UniqueKernelHandle squatted(
        CreateMutexW(security.get(), FALSE, lockNameOf(extractionDirectory).c_str()));
    ASSERT_TRUE(squatted);
    EXPECT_TRUE(lockExtractionDirectory().mutex);
}

// Held by someone else, whether it may be opened or not, a lock is given up after the bound (the user's
// own is waited for: the extraction and reliability tests start launchers on one directory at once).
TEST(UnpackLock, AnotherUsersHeldLockIsGivenUp) {
    for (const wchar_t* sddl : {kAnotherUsers, kNobodysToUse}) {
        copyText(extractionDirectory, kPathCapacity, (freshTestDirectory() + L"\\unpacked").c_str());
        const HeldLock squatter(extractionDirectory, sddl);
        EXPECT_FALSE(lockExtractionDirectory().mutex) << toUtf8(sddl);
    }
}

// An in-use object nobody but its maker may use: this start's directory then stays open, and can't be
// renamed away, also after the other object has gone.
TEST(InUseObject, ADirectoryWhoseObjectIsSomeoneElsesIsHeldOpen) {
    copyText(extractionDirectory, kPathCapacity, (freshTestDirectory() + L"\\unpacked").c_str());
    ASSERT_TRUE(CreateDirectoryW(extractionDirectory, nullptr));
    {
        SddlSecurity security(kNobodysToUse);
        const UniqueKernelHandle squatted(
            CreateEventW(security.get(), TRUE, FALSE, inUseNameOf(extractionDirectory).c_str()));
        ASSERT_TRUE(squatted);
        holdDirectoryInUse();
        EXPECT_TRUE(directoryInUse(extractionDirectory));
        holdDirectoryOpenUnlessMarked();
    }
    // The squatter has closed its object, and nothing of this start's is named for the directory.
    EXPECT_FALSE(directoryInUse(extractionDirectory));
    const std::wstring renamed = std::wstring(extractionDirectory) + L".tarvos-removing";
    EXPECT_FALSE(MoveFileExW(extractionDirectory, renamed.c_str(), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
}

TEST(InUseObject, ADirectoryWithItsOwnObjectIsNotHeldOpen) {
    copyText(extractionDirectory, kPathCapacity, (freshTestDirectory() + L"\\unpacked").c_str());
    ASSERT_TRUE(CreateDirectoryW(extractionDirectory, nullptr));
    holdDirectoryInUse();
    EXPECT_TRUE(directoryInUse(extractionDirectory));
    holdDirectoryOpenUnlessMarked();
    const std::wstring renamed = std::wstring(extractionDirectory) + L".tarvos-removing";
    EXPECT_TRUE(MoveFileExW(extractionDirectory, renamed.c_str(), 0));
}
}  // namespace
