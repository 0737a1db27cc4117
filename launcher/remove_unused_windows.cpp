// The removal pass over the directories beside extractionDirectory. It runs on a thread of its own
// while the main thread waits for the application, and the process's end stops it wherever it is: so
// it uses only the system's calls and buffers of its own (no heap of the C runtime, whose lock a stopped
// thread could keep), never ends the process and never reports anything. Every step that fails leaves
// the directory as it was, or for a later pass to finish.
//
// Under Wine every file operation follows symbolic links, even with FILE_FLAG_OPEN_REPARSE_POINT:
// DeleteFileW on a link to a file deletes the file it points to, and MoveFileExW on a link to a directory
// moves that directory. So nothing here is deleted by its name: each file is opened, its final path must
// be where the walk found it, and it is deleted through that handle.
#include <windows.h>

#include "base/build_settings.h"
#include "base/byte_order.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "launcher/remove_unused.h"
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

// A path being walked: the directory's own path is the first `rootLength` units.
struct TreeWalk {
    wchar_t* path;
    size_t rootLength;
};
}  // namespace

// A marker lists a container's entries: far fewer bytes than this.
constexpr size_t kMarkerSizeLimit = 256u << 20;
constexpr uint64_t kSpent = ~uint64_t(0);
// Room for every path a launcher writes (below kPathCapacity), renamed, with a component to spare.
constexpr size_t kRemovalPathCapacity = kPathCapacity + 512;

static wchar_t parentPath[kRemovalPathCapacity];
static size_t parentLength;
static const wchar_t* ownName;
static wchar_t siblingPath[kRemovalPathCapacity];
static wchar_t renamedPath[kRemovalPathCapacity];
static wchar_t treePath[kRemovalPathCapacity];
static wchar_t finalRoot[kRemovalPathCapacity];
static size_t finalRootLength;
static wchar_t finalPath[kRemovalPathCapacity];

static bool appendTo(wchar_t* path, size_t& length, const wchar_t* text) {
    return appendIfRoom(path, kRemovalPathCapacity, length, text, textLength(text));
}

static bool isDotName(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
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

static bool readWholeFile(const wchar_t* path, ListedFiles& listed) {
    const UniqueFile file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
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
    return ReadFile(file.get(), listed.bytes, static_cast<DWORD>(listed.size), &got, nullptr) &&
           got == listed.size;
}

// Starts a walk of the directory at `root` in treePath. @return false when its path doesn't fit.
static bool startWalk(const wchar_t* root, TreeWalk& walk) {
    walk = {treePath, 0};
    return appendTo(treePath, walk.rootLength, root);
}

// Reads the marker of the directory at siblingPath and indexes its records. @return false unless it is
// this application's, complete and sound.
static bool loadListedFiles(ListedFiles& listed) {
    TreeWalk walk;
    if (!startWalk(siblingPath, walk)) return false;
    size_t end = walk.rootLength;
    if (!appendTo(treePath, end, L"\\") || !appendTo(treePath, end, kMarkerName) ||
        !readWholeFile(treePath, listed) ||
        !readMarkerHead(listed.bytes, listed.size, companyName, productName, listed.head))
        return false;
    MarkerRecord record;
    for (size_t at = listed.head.listOffset;;) {
        const size_t offset = at;
        const MarkerRead read = readMarkerRecord(listed.bytes, listed.size, at, record);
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
// record that is not spent yet lists it at that size.
static bool spendListed(ListedFiles& listed, const wchar_t* name, size_t units, uint64_t size) {
    for (size_t slot = static_cast<size_t>(nameHash(name, units)) & listed.slotMask; listed.slots[slot] != 0;
         slot = (slot + 1) & listed.slotMask) {
        size_t at = listed.slots[slot] - 1;
        MarkerRecord record;
        readMarkerRecord(listed.bytes, listed.size, at, record);
        if (record.size == size && sameMarkerName(record, name, units)) {
            storeU64(listed.bytes + record.sizeOffset, kSpent);
            return true;
        }
    }
    return false;
}

static uint64_t fileSize(const WIN32_FIND_DATAW& found) {
    return uint64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
}

// Calls `visit(walk, found, length, context)` for every entry of the directory at walk.path (`length`
// units), with the entry's path in walk.path; the directory's own path is put back afterwards. @return
// false when the directory can't be read, a path doesn't fit, or a visit returns false.
using EntryVisit = bool (*)(TreeWalk& walk, const WIN32_FIND_DATAW& found, size_t length, void* context);

static bool forEachEntry(TreeWalk& walk, size_t length, EntryVisit visit, void* context) {
    size_t pattern = length;
    if (!appendTo(walk.path, pattern, L"\\*")) return false;
    WIN32_FIND_DATAW found;
    UniqueSearch search(FindFirstFileW(walk.path, &found));
    walk.path[length] = 0;
    if (!search) return false;
    bool all = true;
    do {
        if (isDotName(found.cFileName)) continue;
        size_t child = length;
        all = appendTo(walk.path, child, L"\\") && appendTo(walk.path, child, found.cFileName) &&
              visit(walk, found, child, context);
        walk.path[length] = 0;
    } while (all && FindNextFileW(search.get(), &found));
    return all;
}

// Whether the entry at walk.path (`length` units) is the marker at the top of the walk.
static bool isMarker(const TreeWalk& walk, size_t length) {
    const wchar_t* name = walk.path + walk.rootLength + 1;
    return sameName(name, length - walk.rootLength - 1, kMarkerName);
}

// Whether every file below walk.path is listed at its size, no two by the same record; a link anywhere
// in the tree is never listed.
static bool visitListed(TreeWalk& walk, const WIN32_FIND_DATAW& found, size_t child, void* context) {
    ListedFiles& listed = *static_cast<ListedFiles*>(context);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return forEachEntry(walk, child, visitListed, context);
    const size_t relative = walk.rootLength + 1;
    // The marker itself, at the top.
    if (isMarker(walk, child)) return true;
    return spendListed(listed, walk.path + relative, child - relative, fileSize(found));
}

static bool listsEverything(ListedFiles& listed) {
    TreeWalk walk;
    return startWalk(siblingPath, walk) && forEachEntry(walk, walk.rootLength, visitListed, &listed);
}

static bool setFinalRoot(const wchar_t* root) {
    const UniqueFile directory(CreateFileW(root, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory) return false;
    finalRootLength = GetFinalPathNameByHandleW(directory.get(), finalRoot, kRemovalPathCapacity, 0);
    return finalRootLength != 0 && finalRootLength < kRemovalPathCapacity;
}

// Deleted when the last handle closes; fails for a read-only file, for one.
static bool disposeOf(HANDLE file) {
    FILE_DISPOSITION_INFO dispose = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose);
}

// Deletes the file at walk.path (`length` units) when it really is there, not reached through a link.
static bool deleteFileHere(const TreeWalk& walk, size_t length) {
    const UniqueFile file(CreateFileW(walk.path, DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    const size_t relative = length - walk.rootLength;
    const DWORD got = GetFinalPathNameByHandleW(file.get(), finalPath, kRemovalPathCapacity, 0);
    if (got != finalRootLength + relative ||
        !sameUnitsIgnoringAsciiCase(finalPath, finalRoot, finalRootLength) ||
        !sameUnitsIgnoringAsciiCase(finalPath + finalRootLength, walk.path + walk.rootLength, relative))
        return false;
    return disposeOf(file.get());
}

// Deletes everything below walk.path but the marker. Links are left as they are, neither followed nor
// removed (see above). @return whether nothing but the marker is left.
static bool deleteContents(TreeWalk& walk, size_t length);

static bool visitDeleted(TreeWalk& walk, const WIN32_FIND_DATAW& found, size_t child, void* context) {
    bool& all = *static_cast<bool*>(context);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        all = false;
    } else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        all = deleteContents(walk, child) && RemoveDirectoryW(walk.path) && all;
    } else if (!isMarker(walk, child)) {
        all = deleteFileHere(walk, child) && all;
    }
    return true;
}

static bool deleteContents(TreeWalk& walk, size_t length) {
    bool all = true;
    return forEachEntry(walk, length, visitDeleted, &all) && all;
}

// The renamed directory at `root`: its contents, then the marker, then the directory itself. What
// can't go now stays, with the marker, for a later pass.
static void deleteTree(const wchar_t* root) {
    TreeWalk walk;
    if (!startWalk(root, walk) || !setFinalRoot(root) || !deleteContents(walk, walk.rootLength)) return;
    size_t marker = walk.rootLength;
    if (!appendTo(treePath, marker, L"\\") || !appendTo(treePath, marker, kMarkerName)) return;
    deleteFileHere(walk, marker);
    RemoveDirectoryW(root);
}

// A candidate that is a link goes as the link alone: it is opened as a link, and deleted only when the
// handle says it is one (Wine opens the target whatever the flags).
static void removeLinkItself(const wchar_t* path) {
    const UniqueFile link(CreateFileW(
        path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (link && GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        disposeOf(link.get());
}

static bool unusedLongEnough(uint32_t useDay) {
    const uint32_t days = removeUnusedAfterDays();
    const uint32_t today = versionMarkerDay();
    // A use is recorded once a day, with the day it happened: the directory may have been used until
    // that day's end.
    return days == 0 || (today > useDay && today - useDay > days);
}

enum class Sibling { kVersion, kLink, kLeftover };

// Checks the sibling at siblingPath (`length` units) while holding its lock, and renames it out of the
// way. @return the path to delete, or nullptr when it stays or is gone already.
static const wchar_t* takeSibling(size_t length, Sibling kind) {
    const UnpackLock lock = tryLockDirectory(siblingPath);
    if (!lock.mutex || directoryInUse(siblingPath)) return nullptr;
    ListedFiles listed;
    if (!loadListedFiles(listed) || (kind != Sibling::kLeftover && !unusedLongEnough(listed.head.useDay)) ||
        !listsEverything(listed))
        return nullptr;
    if (kind == Sibling::kLink) return removeLinkItself(siblingPath), nullptr;
    if (kind == Sibling::kLeftover) return siblingPath;
    // Atomic: a launcher of that version, waiting for the lock, then finds no directory and unpacks anew.
    // On Windows this also fails while a program inside runs.
    size_t renamed = 0;
    if (!appendIfRoom(renamedPath, kRemovalPathCapacity, renamed, siblingPath, length) ||
        !appendTo(renamedPath, renamed, kRemovalSuffix) || !MoveFileExW(siblingPath, renamedPath, 0))
        return nullptr;
    return renamedPath;
}

// A directory beside ours whose name the template's last component can give (then a version, or a
// link to one), or such a name followed by kRemovalSuffix (then a removal that stopped halfway).
static void considerSibling(const WIN32_FIND_DATAW& found, const wchar_t* component) {
    const wchar_t* name = found.cFileName;
    const size_t length = textLength(name);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || isDotName(name) ||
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
    const wchar_t* doomed = takeSibling(path, kind);
    if (doomed == nullptr) return;
    // One pass at a time takes a directory apart: two would take the marker from under each other.
    const UnpackLock deleting = tryLockDirectory(doomed);
    if (deleting.mutex) deleteTree(doomed);
}

static void passOverSiblings() {
    size_t length = 0;
    if (!appendTo(parentPath, length, extractionDirectory)) return;
    while (length > 0 && parentPath[length - 1] != L'\\') --length;
    if (length < 2) return;
    ownName = extractionDirectory + length;
    parentPath[--length] = 0;
    parentLength = length;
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
