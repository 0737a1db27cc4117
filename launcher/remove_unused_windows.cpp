// The removal pass over the directories beside extractionDirectory. It runs on a thread of its own
// while the main thread waits for the application, and the process's end stops it wherever it is: so
// it uses only the system's calls and buffers of its own (no heap of the C runtime, whose lock a stopped
// thread could keep), never ends the process and never reports anything. Every step that fails leaves
// the directory as it was, or for a later pass to finish.
//
// Nothing here follows what it didn't check, and nothing is deleted by its name. A candidate is opened
// once, as the directory itself and not through a link, before anything in it is read; that handle
// stays open, without sharing its deletion, until the directory is gone, and it is what the directory is
// renamed and removed through. Its file ID (volume serial and file index) is taken then and must be
// the one found under the new name after the rename. Every file and directory below it is opened in
// turn, and is judged by that handle: not a link, and its final path the root's (from the root's
// handle) followed by the path the walk took to it; it is read, and deleted, only through that handle.
// So a directory or a link put in the place of anything, at any moment, is found elsewhere than where
// the walk looks and is left alone, and so is everything it leads to.
//
// Under Wine every file operation follows symbolic links, even with FILE_FLAG_OPEN_REPARSE_POINT, and
// a link to a file is listed as a plain file; but a final path is where a link led, and a file or
// directory whose deletion was asked for through a handle goes only if it is still the same one when
// the handle closes. On Windows the handles also keep every directory on the way from being renamed.
#include <windows.h>

#include "base/build_settings.h"
#include "base/byte_order.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "launcher/remove_unused.h"
#include "payload/check_record.h"
#include "payload/file_checksum.h"
#include "payload/own_marker.h"
#include "payload/unpack_lock.h"
#include "payload/version_marker.h"
#include "templates/template_syntax.h"

namespace {
struct VirtualMemoryTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value value) { VirtualFree(value, 0, MEM_RELEASE); }
};
using UniqueMemory = UniqueHandle<VirtualMemoryTraits>;

// A candidate's marker, whole, and an open-addressing index of its records by name: each slot holds 1 +
// a record's offset, 0 when free. A record matched by a file is spent: its size becomes kSpent.
struct ListedFiles {
    UniqueMemory memory;
    unsigned char* bytes = nullptr;
    size_t size = 0;
    uint32_t* slots = nullptr;
    size_t slotMask = 0;
    MarkerHead head;
};

// A path being walked: the candidate's own path is the first `rootLength` units.
struct TreeWalk {
    wchar_t* path;
    size_t rootLength;
};

// Which file system object a handle is.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};
}  // namespace

// A marker lists a container's entries: far fewer bytes than this.
constexpr size_t kMarkerSizeLimit = 256u << 20;
constexpr uint64_t kSpent = ~uint64_t(0);
// Room for every path a launcher writes (below kPathCapacity), renamed, with a component to spare.
constexpr size_t kRemovalPathCapacity = kPathCapacity + 512;
// Opened so that nothing below can be renamed or removed by anyone else meanwhile (on Windows).
constexpr DWORD kShareAllButDeletion = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static wchar_t parentPath[kRemovalPathCapacity];
static size_t parentLength;
static wchar_t parentFinal[kRemovalPathCapacity];
static size_t parentFinalLength;
static const wchar_t* ownName;
static wchar_t siblingPath[kRemovalPathCapacity];
static wchar_t renamedPath[kRemovalPathCapacity];
static wchar_t treePath[kRemovalPathCapacity];
// The final path of the candidate being walked, from its handle.
static wchar_t finalRoot[kRemovalPathCapacity];
static size_t finalRootLength;
static wchar_t finalPath[kRemovalPathCapacity];
// Where the files of a candidate are read for their checksums.
static unsigned char readBuffer[65536];
// A rename's request: the structure and room for the new path behind it.
alignas(
    FILE_RENAME_INFO) static unsigned char renameRequest[sizeof(FILE_RENAME_INFO) + 2 * kRemovalPathCapacity];

static bool appendTo(wchar_t* path, size_t& length, const wchar_t* text) {
    return appendIfRoom(path, kRemovalPathCapacity, length, text, textLength(text));
}

static bool isDotName(const wchar_t* name, size_t units) {
    return name[0] == L'.' && (units == 1 || (units == 2 && name[1] == L'.'));
}

static bool sameName(const wchar_t* a, size_t length, const wchar_t* b) {
    return textLength(b) == length && sameUnitsIgnoringAsciiCase(a, b, length);
}

// FNV-1a over the units with ASCII letters folded, as names are compared. Marker units are read as
// stored (little-endian), the walk's as they are.
static uint64_t foldUnit(uint64_t hash, wchar_t unit) {
    return (hash ^ static_cast<uint16_t>(asciiLower(unit))) * 0x100000001b3u;
}

static uint64_t markerNameHash(const unsigned char* name, size_t units) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < units; ++i) hash = foldUnit(hash, static_cast<wchar_t>(loadU16(name + 2 * i)));
    return hash;
}

static uint64_t nameHash(const wchar_t* name, size_t units) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (size_t i = 0; i < units; ++i) hash = foldUnit(hash, name[i]);
    return hash;
}

static UniqueFile openAsItself(const wchar_t* path, DWORD access, DWORD share) {
    return UniqueFile(CreateFileW(path, access, share, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Whether `file` is what it was taken for, no link, a directory or not as `directory` says. @return
// false when the system can't tell.
static bool isPlain(HANDLE file, bool directory, BY_HANDLE_FILE_INFORMATION& information) {
    if (!GetFileInformationByHandle(file, &information)) return false;
    const DWORD attributes = information.dwFileAttributes;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

static FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

static bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// Whether the final path of `file` is `head` (`headLength` units) followed by `tail` (`tailLength`).
static bool finalPathIs(HANDLE file, const wchar_t* head, size_t headLength, const wchar_t* tail,
                        size_t tailLength) {
    const DWORD length = GetFinalPathNameByHandleW(file, finalPath, kRemovalPathCapacity, 0);
    return length == headLength + tailLength && sameUnitsIgnoringAsciiCase(finalPath, head, headLength) &&
           sameUnitsIgnoringAsciiCase(finalPath + headLength, tail, tailLength);
}

// Opens the entry at walk.path (`length` units) as itself. @return an empty handle unless it is a plain
// file or directory, as `directory` says, whose final path is the root's followed by the walk's way
// there. `information` is its information then.
static UniqueFile openInWalk(const TreeWalk& walk, size_t length, DWORD access, DWORD share, bool directory,
                             BY_HANDLE_FILE_INFORMATION& information) {
    UniqueFile file = openAsItself(walk.path, access, share);
    const wchar_t* relative = walk.path + walk.rootLength;
    if (file && isPlain(file.get(), directory, information) &&
        finalPathIs(file.get(), finalRoot, finalRootLength, relative, length - walk.rootLength))
        return file;
    return UniqueFile();
}

// Whether the final path of `file` is the parent's followed by "\" and `name` (`nameLength` units); it
// then goes to finalRoot.
static bool takeFinalRoot(HANDLE file, const wchar_t* name, size_t nameLength) {
    const DWORD length = GetFinalPathNameByHandleW(file, finalPath, kRemovalPathCapacity, 0);
    if (length != parentFinalLength + 1 + nameLength ||
        !sameUnitsIgnoringAsciiCase(finalPath, parentFinal, parentFinalLength) ||
        finalPath[parentFinalLength] != L'\\' ||
        !sameUnitsIgnoringAsciiCase(finalPath + parentFinalLength + 1, name, nameLength))
        return false;
    finalRootLength = copyText(finalRoot, kRemovalPathCapacity, finalPath);
    return true;
}

// Opens the directory at `path`, whose name is `name` (`nameLength` units), as itself, for reading its
// entries and for its rename and removal, sharing neither: the candidate's handle. @return an empty
// handle unless it is a plain directory found where its name says, its final path then in finalRoot;
// `identity` is its file ID.
static UniqueFile openCandidate(const wchar_t* path, const wchar_t* name, size_t nameLength,
                                FileIdentity& identity) {
    UniqueFile root =
        openAsItself(path, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAllButDeletion);
    BY_HANDLE_FILE_INFORMATION information;
    if (!root || !isPlain(root.get(), true, information) || !takeFinalRoot(root.get(), name, nameLength))
        return UniqueFile();
    identity = identityOf(information);
    return root;
}

// Starts a walk of the directory at `root` in treePath. @return false when its path doesn't fit.
static bool startWalk(const wchar_t* root, TreeWalk& walk) {
    walk = {treePath, 0};
    return appendTo(treePath, walk.rootLength, root);
}

static bool readWholeFile(HANDLE file, ListedFiles& listed) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        static_cast<uint64_t>(size.QuadPart) > kMarkerSizeLimit)
        return false;
    listed.size = static_cast<size_t>(size.QuadPart);
    // A record takes 12 bytes at least: twice as many slots as there can be records.
    size_t slots = 1;
    while (slots < listed.size / 6 + 1) slots *= 2;
    const size_t slotsAt = (listed.size + 3) / 4 * 4;
    listed.memory.reset(
        VirtualAlloc(nullptr, slotsAt + slots * sizeof(uint32_t), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!listed.memory) return false;
    listed.bytes = static_cast<unsigned char*>(listed.memory.get());
    listed.slots = reinterpret_cast<uint32_t*>(listed.bytes + slotsAt);
    listed.slotMask = slots - 1;
    DWORD got = 0;
    return ReadFile(file, listed.bytes, static_cast<DWORD>(listed.size), &got, nullptr) && got == listed.size;
}

// Reads the marker at the top of the walk and indexes its records. @return false unless it is this
// application's, complete and sound, and a plain file where it belongs.
static bool loadListedFiles(TreeWalk& walk, ListedFiles& listed) {
    size_t end = walk.rootLength;
    BY_HANDLE_FILE_INFORMATION information;
    if (!appendTo(walk.path, end, L"\\") || !appendTo(walk.path, end, kMarkerName)) return false;
    const UniqueFile marker = openInWalk(walk, end, GENERIC_READ, FILE_SHARE_READ, false, information);
    walk.path[walk.rootLength] = 0;
    if (!marker || !readWholeFile(marker.get(), listed) ||
        !readMarkerHead(listed.bytes, listed.size, companyName, productName, listed.head))
        return false;
    MarkerRecord record;
    for (size_t at = listed.head.listOffset;;) {
        const size_t offset = at;
        const MarkerRead read = readMarkerRecord(listed.bytes, listed.size, listed.head, at, record);
        if (read == MarkerRead::kEnd) return true;
        if (read == MarkerRead::kDamaged) return false;
        size_t slot = static_cast<size_t>(markerNameHash(record.name, record.units)) & listed.slotMask;
        while (listed.slots[slot] != 0) slot = (slot + 1) & listed.slotMask;
        listed.slots[slot] = static_cast<uint32_t>(offset + 1);
    }
}

static bool sameMarkerName(const MarkerRecord& record, const wchar_t* name, size_t units) {
    if (record.units != units) return false;
    for (size_t i = 0; i < units; ++i) {
        if (asciiLower(static_cast<wchar_t>(loadU16(record.name + 2 * i))) != asciiLower(name[i]))
            return false;
    }
    return true;
}

// Spends the record for the file `name` (relative, `units` long) of `size` bytes. @return false when no
// record that is not spent yet lists it at that size; otherwise `spent` is the record.
static bool spendListed(ListedFiles& listed, const wchar_t* name, size_t units, uint64_t size,
                        MarkerRecord& spent) {
    for (size_t slot = static_cast<size_t>(nameHash(name, units)) & listed.slotMask; listed.slots[slot] != 0;
         slot = (slot + 1) & listed.slotMask) {
        size_t at = listed.slots[slot] - 1;
        readMarkerRecord(listed.bytes, listed.size, listed.head, at, spent);
        if (spent.size == size && sameMarkerName(spent, name, units)) {
            storeU64(listed.bytes + spent.sizeOffset, kSpent);
            return true;
        }
    }
    return false;
}

// Calls `visit(walk, attributes, length, context)` for every entry of `directory` (a handle open for
// listing), whose path is walk.path (`length` units), with the entry's path in walk.path; the
// directory's own path is put back afterwards. The entries are listed through the handle, from the
// first: what is listed is what the handle is, wherever its path leads now. @return false when the
// directory can't be read, a path doesn't fit, or a visit returns false.
using EntryVisit = bool (*)(TreeWalk& walk, DWORD attributes, size_t length, void* context);

static bool forEachEntry(HANDLE directory, TreeWalk& walk, size_t length, EntryVisit visit, void* context) {
    // On the stack, one for each level of the walk: room for an entry with the longest name.
    alignas(8) unsigned char entries[sizeof(FILE_ID_BOTH_DIR_INFO) + 2 * kNameCapacity];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(directory, kind, entries, sizeof entries)) {
        kind = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const auto& entry = *reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(entries + at);
            const size_t units = entry.FileNameLength / sizeof(wchar_t);
            if (!isDotName(entry.FileName, units)) {
                size_t child = length;
                const bool all =
                    appendTo(walk.path, child, L"\\") &&
                    appendIfRoom(walk.path, kRemovalPathCapacity, child, entry.FileName, units) &&
                    visit(walk, entry.FileAttributes, child, context);
                walk.path[length] = 0;
                if (!all) return false;
            }
            if (entry.NextEntryOffset == 0) break;
            at += entry.NextEntryOffset;
        }
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}

// Whether the entry at walk.path (`length` units) is the marker at the top of the walk.
static bool isMarker(const TreeWalk& walk, size_t length) {
    const wchar_t* name = walk.path + walk.rootLength + 1;
    return sameName(name, length - walk.rootLength - 1, kMarkerName);
}

// Whether the entry at walk.path (`length` units) is the quick check's record at the top of the walk,
// which a launcher made with the quick check keeps beside its marker: one that starts as a record does.
static bool isCheckRecord(const TreeWalk& walk, size_t length) {
    const wchar_t* name = walk.path + walk.rootLength + 1;
    if (!sameName(name, length - walk.rootLength - 1, kCheckRecordName)) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const UniqueFile file = openInWalk(walk, length, GENERIC_READ, kShareAll, false, information);
    char head[kCheckRecordSignatureSize];
    DWORD got = 0;
    return file && ReadFile(file.get(), head, sizeof head, &got, nullptr) && got == sizeof head &&
           memcmp(head, kCheckRecordSignature, sizeof head) == 0;
}

static bool listedDirectory(TreeWalk& walk, size_t length, ListedFiles& listed);

// Whether the file at walk.path is one the marker lists, at its size and, where the marker holds it,
// with its checksum, no two files by the same record.
static bool listedFile(const TreeWalk& walk, size_t length, ListedFiles& listed) {
    BY_HANDLE_FILE_INFORMATION information;
    const UniqueFile file = openInWalk(walk, length, GENERIC_READ, kShareAll, false, information);
    if (!file) return false;
    const size_t relative = walk.rootLength + 1;
    const uint64_t size = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    MarkerRecord record;
    if (!spendListed(listed, walk.path + relative, length - relative, size, record)) return false;
    // An empty file's checksum says nothing; a stored 0 is none.
    return size == 0 || record.checksum == 0 ||
           openFileChecksum(file.get(), readBuffer, sizeof readBuffer) == record.checksum;
}

// Whether every entry below walk.path is listed: a link anywhere in the tree never is, however it is
// listed, and nor is anything found elsewhere than where the walk looked.
static bool visitListed(TreeWalk& walk, DWORD attributes, size_t child, void* context) {
    ListedFiles& listed = *static_cast<ListedFiles*>(context);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return listedDirectory(walk, child, listed);
    // The marker itself, at the top: loadListedFiles judged it. Beside it the launcher's own record.
    if (isMarker(walk, child) || isCheckRecord(walk, child)) return true;
    return listedFile(walk, child, listed);
}

static bool listedDirectory(TreeWalk& walk, size_t length, ListedFiles& listed) {
    BY_HANDLE_FILE_INFORMATION information;
    // Held while its entries are judged: the way to them stays as it was, on Windows.
    const UniqueFile directory =
        openInWalk(walk, length, FILE_LIST_DIRECTORY, kShareAllButDeletion, true, information);
    return directory && forEachEntry(directory.get(), walk, length, visitListed, &listed);
}

// Deleted when the last handle closes; fails for a read-only file, for one, and for a directory that
// isn't empty.
static bool disposeOf(HANDLE file) {
    FILE_DISPOSITION_INFO dispose = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}

// Deletes the file at walk.path (`length` units) when it really is there.
static bool deleteFileHere(const TreeWalk& walk, size_t length) {
    BY_HANDLE_FILE_INFORMATION information;
    const UniqueFile file =
        openInWalk(walk, length, DELETE | FILE_READ_ATTRIBUTES, kShareAll, false, information);
    return file && disposeOf(file.get());
}

// Deletes everything below walk.path but the marker, then the directory itself when it isn't the
// root. Links are left as they are, neither followed nor removed. @return whether nothing is left.
static bool deleteDirectoryHere(TreeWalk& walk, size_t length);

static bool visitDeleted(TreeWalk& walk, DWORD attributes, size_t child, void* context) {
    bool& all = *static_cast<bool*>(context);
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        all = false;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        all = deleteDirectoryHere(walk, child) && all;
    } else if (!isMarker(walk, child)) {
        all = deleteFileHere(walk, child) && all;
    }
    return true;
}

static bool deleteContents(HANDLE directory, TreeWalk& walk, size_t length) {
    bool all = true;
    return forEachEntry(directory, walk, length, visitDeleted, &all) && all;
}

static bool deleteDirectoryHere(TreeWalk& walk, size_t length) {
    BY_HANDLE_FILE_INFORMATION information;
    const UniqueFile directory = openInWalk(walk, length, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                            kShareAllButDeletion, true, information);
    return directory && deleteContents(directory.get(), walk, length) && disposeOf(directory.get());
}

// Renames the candidate (`root`, at siblingPath, `length` units) to its name followed by kRemovalSuffix,
// through its handle. Atomic: a launcher of that version, waiting for the lock, then finds no directory
// and unpacks anew. On Windows this also fails while a program inside runs. @return false unless the
// directory now found under the new name is the candidate, its final path then in finalRoot.
static bool renameCandidate(HANDLE root, size_t length, const FileIdentity& identity) {
    size_t renamed = 0;
    if (!appendIfRoom(renamedPath, kRemovalPathCapacity, renamed, siblingPath, length) ||
        !appendTo(renamedPath, renamed, kRemovalSuffix))
        return false;
    FILE_RENAME_INFO& request = *reinterpret_cast<FILE_RENAME_INFO*>(renameRequest);
    request.ReplaceIfExists = FALSE;
    request.RootDirectory = nullptr;
    request.FileNameLength = static_cast<DWORD>(renamed * sizeof(wchar_t));
    copyText(request.FileName, kRemovalPathCapacity, renamedPath);
    if (!SetFileInformationByHandle(root, FileRenameInfo, &request, sizeof renameRequest)) return false;
    // The root's final path, from its handle, under the new name.
    if (!takeFinalRoot(root, renamedPath + parentLength + 1, renamed - parentLength - 1)) return false;
    // And what the new name leads to now is the candidate, not something put there since.
    const UniqueFile found = openAsItself(renamedPath, FILE_READ_ATTRIBUTES, kShareAll);
    BY_HANDLE_FILE_INFORMATION information;
    return found && isPlain(found.get(), true, information) &&
           sameIdentity(identityOf(information), identity);
}

// The renamed candidate at `path`: its contents, then the marker, then the directory itself, through
// `root`. What can't go now stays, with the marker, for a later pass.
static void deleteCandidate(HANDLE root, const wchar_t* path) {
    TreeWalk walk;
    if (!startWalk(path, walk) || !deleteContents(root, walk, walk.rootLength)) return;
    size_t marker = walk.rootLength;
    if (!appendTo(treePath, marker, L"\\") || !appendTo(treePath, marker, kMarkerName) ||
        !deleteFileHere(walk, marker))
        return;
    disposeOf(root);
}

// A candidate that is a link goes as the link alone: it is opened as a link, and deleted only when the
// handle says it is one (Wine opens the target whatever the flags).
static void removeLinkItself(const wchar_t* path) {
    const UniqueFile link = openAsItself(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (link && GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        disposeOf(link.get());
}

// A link beside ours that leads to a version is judged by what it leads to: finalRoot is the final path
// of the directory it leads to. @return that directory, open for listing; empty unless there is one.
static UniqueFile followLink(const wchar_t* path) {
    UniqueFile target(CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAllButDeletion,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target) return target;
    finalRootLength = GetFinalPathNameByHandleW(target.get(), finalRoot, kRemovalPathCapacity, 0);
    if (finalRootLength == 0 || finalRootLength >= kRemovalPathCapacity) target.reset();
    return target;
}

static bool unusedLongEnough(uint32_t useDay) {
    const uint32_t days = removeUnusedAfterDays();
    const uint32_t today = versionMarkerDay();
    // A use is recorded once a day, with the day it happened: the directory may have been used until
    // that day's end.
    return days == 0 || (today > useDay && today - useDay > days);
}

enum class Sibling { kVersion, kLink, kLeftover };

// Whether the sibling at siblingPath may go: no one uses it or unpacks into it, its marker is this
// application's, it was unused long enough (not asked of a removal cut short), and everything in it is
// listed. With its lock held.
static bool mayGo(HANDLE root, Sibling kind) {
    TreeWalk walk;
    ListedFiles listed;
    return startWalk(siblingPath, walk) && loadListedFiles(walk, listed) &&
           (kind == Sibling::kLeftover || unusedLongEnough(listed.head.useDay)) &&
           forEachEntry(root, walk, walk.rootLength, visitListed, &listed);
}

// Removes the sibling at siblingPath (`length` units, its name `name`) if it may go: renamed out of
// the way first unless a removal cut short renamed it already, then taken apart through its handle.
static void removeSibling(size_t length, const wchar_t* name, size_t nameLength, Sibling kind) {
    FileIdentity identity = {};
    UniqueFile root;
    {
        const UnpackLock lock = tryLockDirectory(siblingPath);
        if (!lock.mutex || directoryInUse(siblingPath)) return;
        if (kind == Sibling::kLink) {
            const UniqueFile target = followLink(siblingPath);
            if (target && mayGo(target.get(), kind)) removeLinkItself(siblingPath);
            return;
        }
        root = openCandidate(siblingPath, name, nameLength, identity);
        if (!root || !mayGo(root.get(), kind)) return;
        if (kind == Sibling::kLeftover) {
            copyText(renamedPath, kRemovalPathCapacity, siblingPath);
        } else if (!renameCandidate(root.get(), length, identity)) {
            return;
        }
    }
    // One pass at a time takes a directory apart: two would take the marker from under each other.
    const UnpackLock deleting = tryLockDirectory(renamedPath);
    if (!deleting.mutex) return;
    deleteCandidate(root.get(), renamedPath);
    // The directory goes when its handle closes: while the lock is still held.
    root.reset();
}

// A directory beside ours whose name the template's last component can give (then a version, or a
// link to one), or such a name followed by kRemovalSuffix (then a removal that stopped halfway).
static void considerSibling(const WIN32_FIND_DATAW& found, const wchar_t* component) {
    const wchar_t* name = found.cFileName;
    const size_t length = textLength(name);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || isDotName(name, length) ||
        sameName(name, length, ownName))
        return;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const size_t suffix = textLength(kRemovalSuffix);
    Sibling kind = link ? Sibling::kLink : Sibling::kVersion;
    if (length > suffix && sameName(name + length - suffix, suffix, kRemovalSuffix) &&
        matchesTemplateComponent(component, name, length - suffix)) {
        if (link) return;  // never made by a removal
        kind = Sibling::kLeftover;
    } else if (!matchesTemplateComponent(component, name, length)) {
        return;
    }
    size_t path = parentLength;
    if (!appendTo(siblingPath, path, L"\\") || !appendTo(siblingPath, path, name)) return;
    removeSibling(path, name, length, kind);
}

// The parent's final path, which every candidate's must start with, without a trailing "\\" (a drive's
// root has one).
static bool setParentFinal() {
    // "D:" alone would be the current directory of drive D.
    const wchar_t driveRoot[] = {parentPath[0], parentPath[1], L'\\', 0};
    const wchar_t* parent = parentLength == 2 ? driveRoot : parentPath;
    const UniqueFile directory(CreateFileW(parent, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory) return false;
    parentFinalLength = GetFinalPathNameByHandleW(directory.get(), parentFinal, kRemovalPathCapacity, 0);
    if (parentFinalLength > 0 && parentFinal[parentFinalLength - 1] == L'\\')
        parentFinal[--parentFinalLength] = 0;
    // A name and the suffix must fit after it.
    return parentFinalLength != 0 && parentFinalLength + kNameCapacity < kRemovalPathCapacity;
}

static void passOverSiblings() {
    size_t length = 0;
    if (!appendTo(parentPath, length, extractionDirectory)) return;
    while (length > 0 && parentPath[length - 1] != L'\\') --length;
    if (length < 2) return;
    ownName = extractionDirectory + length;
    parentPath[--length] = 0;
    parentLength = length;
    if (!setParentFinal()) return;
    // siblingPath starts with the parent for good: the search, then each sibling, go after it.
    size_t query = 0;
    if (!appendTo(siblingPath, query, parentPath) || !appendTo(siblingPath, query, L"\\*")) return;
    const wchar_t* component = lastTemplateComponent(extractionDirectoryTemplate);
    WIN32_FIND_DATAW found;
    const UniqueSearch search(FindFirstFileW(siblingPath, &found));
    if (!search) return;
    do {
        considerSibling(found, component);
    } while (FindNextFileW(search.get(), &found));
}

static DWORD WINAPI removeUnusedVersions(void*) {
    // Background priority for the processor and the disk: the application comes first.
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
    passOverSiblings();
    recordRemovalPass();
    return 0;
}

void startRemovingUnused() {
    if (!removalPassDue()) return;
    const HANDLE thread = CreateThread(nullptr, 0, removeUnusedVersions, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}
