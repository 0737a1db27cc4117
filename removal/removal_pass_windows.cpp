// The removal pass and the deletion (removal/removal_pass.h says what holds whatever it meets).
#include <windows.h>

#include "base/byte_order.h"
#include "base/check_record.h"
#include "base/directory_lock.h"
#include "base/launcher_state.h"
#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "removal/in_use.h"
#include "removal/removal_pass.h"
#include "removal/version_marker.h"

// A marker lists a container's entries: far fewer bytes than this.
constexpr size_t kMarkerSizeLimit = 256u << 20;
constexpr uint64_t kSpent = ~uint64_t(0);
// Room for every path a launcher writes (below kPathCapacity), renamed, with a component to spare.
constexpr size_t kRemovalPathCapacity = kPathCapacity + 512;
// Opened so that nothing below can be renamed or removed by anyone else meanwhile (on Windows).
constexpr DWORD kShareAllButDeletion = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

namespace {
struct VirtualMemoryTraits {
    using Value = void*;
    static Value invalid() { return nullptr; }
    static void close(Value value) { VirtualFree(value, 0, MEM_RELEASE); }
};
using UniqueMemory = UniqueHandle<VirtualMemoryTraits>;

// Everything a pass uses, on its thread alone.
struct RemovalPass {
    const RemovalIdentity* identity;
    const RemovalTools* tools;
    uint32_t today;
    // The directory the versions are in, as extractionDirectory names it, and its final path, without a
    // trailing "\": every candidate's final path starts with it.
    wchar_t parent[kRemovalPathCapacity];
    size_t parentLength;
    wchar_t parentFinal[kRemovalPathCapacity];
    size_t parentFinalLength;
    const wchar_t* ownName;  // this start's own directory, inside extractionDirectory
    // The sibling being considered, "parent\name" (first the search, "parent\*"), and its path on its
    // way out.
    wchar_t sibling[kRemovalPathCapacity];
    wchar_t renamed[kRemovalPathCapacity];
    // The path a walk below the candidate is at; the candidate's final path, from its handle, which the
    // final path of everything below must start with; the final path of what the walk opened last.
    wchar_t tree[kRemovalPathCapacity];
    wchar_t candidateFinal[kRemovalPathCapacity];
    size_t candidateFinalLength;
    wchar_t finalPath[kRemovalPathCapacity];
    // Where the candidate's files are read for their checksums.
    unsigned char readBuffer[65536];
    // A rename's request: the structure and room for the new path behind it.
    alignas(
        FILE_RENAME_INFO) unsigned char renameRequest[sizeof(FILE_RENAME_INFO) + 2 * kRemovalPathCapacity];
};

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

// A walk below a candidate, in pass.tree: the candidate's own path is its first `rootLength` units.
struct TreeWalk {
    RemovalPass& pass;
    wchar_t* path;
    size_t rootLength;
};

// Which file system object a handle is.
struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

enum class Sibling { kVersion, kLink, kLeftover };
}  // namespace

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

// Whether the final path of `file`, read into pass.finalPath, is the candidate's followed by `tail`
// (`tailLength` units).
static bool finalPathBelowCandidate(RemovalPass& pass, HANDLE file, const wchar_t* tail, size_t tailLength) {
    const DWORD length = GetFinalPathNameByHandleW(file, pass.finalPath, kRemovalPathCapacity, 0);
    const size_t head = pass.candidateFinalLength;
    return length == head + tailLength &&
           sameUnitsIgnoringAsciiCase(pass.finalPath, pass.candidateFinal, head) &&
           sameUnitsIgnoringAsciiCase(pass.finalPath + head, tail, tailLength);
}

// Opens the entry at walk.path (`length` units) as itself. @return an empty handle unless it is a plain
// file or directory, as `directory` says, whose final path is the candidate's followed by the walk's
// way there. `information` is its information then.
static UniqueFile openInWalk(const TreeWalk& walk, size_t length, DWORD access, DWORD share, bool directory,
                             BY_HANDLE_FILE_INFORMATION& information) {
    UniqueFile file = openAsItself(walk.path, access, share);
    const wchar_t* relative = walk.path + walk.rootLength;
    if (file && isPlain(file.get(), directory, information) &&
        finalPathBelowCandidate(walk.pass, file.get(), relative, length - walk.rootLength))
        return file;
    return UniqueFile();
}

// Reads the final path of the candidate's handle, `root`, into pass.candidateFinal. @return false unless
// it is the parent's followed by "\" and `name` (`nameLength` units).
static bool readCandidateFinalPath(RemovalPass& pass, HANDLE root, const wchar_t* name, size_t nameLength) {
    const DWORD length = GetFinalPathNameByHandleW(root, pass.finalPath, kRemovalPathCapacity, 0);
    const size_t parent = pass.parentFinalLength;
    if (length != parent + 1 + nameLength ||
        !sameUnitsIgnoringAsciiCase(pass.finalPath, pass.parentFinal, parent) ||
        pass.finalPath[parent] != L'\\' ||
        !sameUnitsIgnoringAsciiCase(pass.finalPath + parent + 1, name, nameLength))
        return false;
    pass.candidateFinalLength = copyText(pass.candidateFinal, kRemovalPathCapacity, pass.finalPath);
    return true;
}

// Opens the sibling, whose name is `name` (`nameLength` units), as itself, for reading its entries and
// for its rename and removal, sharing neither: the candidate's handle. @return an empty handle unless it
// is a plain directory found where its name says, its final path then in pass.candidateFinal;
// `identity` is its file ID.
static UniqueFile openCandidate(RemovalPass& pass, const wchar_t* name, size_t nameLength,
                                FileIdentity& identity) {
    UniqueFile root =
        openAsItself(pass.sibling, DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAllButDeletion);
    BY_HANDLE_FILE_INFORMATION information;
    if (!root || !isPlain(root.get(), true, information) ||
        !readCandidateFinalPath(pass, root.get(), name, nameLength))
        return UniqueFile();
    identity = identityOf(information);
    return root;
}

// A walk of the directory at `root` in pass.tree. @return false when its path doesn't fit.
static bool startWalk(const wchar_t* root, TreeWalk& walk) {
    return appendTo(walk.path, walk.rootLength, root);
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
    const RemovalIdentity& own = *walk.pass.identity;
    if (!marker || !readWholeFile(marker.get(), listed) ||
        !readMarkerHead(listed.bytes, listed.size, own.company, own.product, listed.head))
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
    RemovalPass& pass = walk.pass;
    return size == 0 || record.checksum == 0 ||
           pass.tools->fileChecksum(file.get(), pass.readBuffer, sizeof pass.readBuffer) == record.checksum;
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

// Renames the candidate (`root`, at pass.sibling, `length` units) to its name followed by
// kRemovalSuffix, through its handle; the new path goes to pass.renamed. Atomic: a launcher of that
// version, waiting for the lock, then finds no directory and unpacks anew. On Windows this also fails
// while a program inside runs. @return false unless the directory now found under the new name is the
// candidate, its final path then in pass.candidateFinal.
static bool renameCandidate(RemovalPass& pass, HANDLE root, size_t length, const FileIdentity& identity) {
    size_t renamed = 0;
    if (!appendIfRoom(pass.renamed, kRemovalPathCapacity, renamed, pass.sibling, length) ||
        !appendTo(pass.renamed, renamed, kRemovalSuffix))
        return false;
    FILE_RENAME_INFO& request = *reinterpret_cast<FILE_RENAME_INFO*>(pass.renameRequest);
    request.ReplaceIfExists = FALSE;
    request.RootDirectory = nullptr;
    request.FileNameLength = static_cast<DWORD>(renamed * sizeof(wchar_t));
    copyText(request.FileName, kRemovalPathCapacity, pass.renamed);
    if (!SetFileInformationByHandle(root, FileRenameInfo, &request, sizeof pass.renameRequest)) return false;
    // The root's final path, from its handle, under the new name.
    const size_t nameAt = pass.parentLength + 1;
    if (!readCandidateFinalPath(pass, root, pass.renamed + nameAt, renamed - nameAt)) return false;
    // And what the new name leads to now is the candidate, not something put there since.
    const UniqueFile found = openAsItself(pass.renamed, FILE_READ_ATTRIBUTES, kShareAll);
    BY_HANDLE_FILE_INFORMATION information;
    return found && isPlain(found.get(), true, information) &&
           sameIdentity(identityOf(information), identity);
}

// The renamed candidate at pass.renamed: its contents, then the marker, then the directory itself,
// through `root`. What can't go now stays, with the marker, for a later pass.
static void deleteCandidate(RemovalPass& pass, HANDLE root) {
    TreeWalk walk = {pass, pass.tree, 0};
    if (!startWalk(pass.renamed, walk) || !deleteContents(root, walk, walk.rootLength)) return;
    size_t marker = walk.rootLength;
    if (!appendTo(walk.path, marker, L"\\") || !appendTo(walk.path, marker, kMarkerName) ||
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

// A link beside ours that leads to a version is judged by what it leads to. @return the directory the
// link at pass.sibling leads to, open for listing, its final path then in pass.candidateFinal; empty
// unless there is one.
static UniqueFile openLinkTarget(RemovalPass& pass) {
    UniqueFile target(CreateFileW(pass.sibling, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                  kShareAllButDeletion, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
    if (!target) return target;
    pass.candidateFinalLength =
        GetFinalPathNameByHandleW(target.get(), pass.candidateFinal, kRemovalPathCapacity, 0);
    if (pass.candidateFinalLength == 0 || pass.candidateFinalLength >= kRemovalPathCapacity) target.reset();
    return target;
}

static bool unusedLongEnough(const RemovalPass& pass, uint32_t useDay) {
    const uint32_t days = pass.identity->days;
    const uint32_t today = pass.today;
    // A use is recorded once a day, with the day it happened: the directory may have been used until
    // that day's end.
    return days == 0 || (today > useDay && today - useDay > days);
}

// Whether the sibling at pass.sibling, open as `root`, may go: no one uses it or unpacks into it, its
// marker is this application's, it was unused long enough (not asked of a removal cut short), and
// everything in it is listed. With its lock held.
static bool mayGo(RemovalPass& pass, HANDLE root, Sibling kind) {
    TreeWalk walk = {pass, pass.tree, 0};
    ListedFiles listed;
    return startWalk(pass.sibling, walk) && loadListedFiles(walk, listed) &&
           (kind == Sibling::kLeftover || unusedLongEnough(pass, listed.head.useDay)) &&
           forEachEntry(root, walk, walk.rootLength, visitListed, &listed);
}

// Removes the sibling at pass.sibling (`length` units, its name `name`) if it may go: renamed out of
// the way first unless a removal cut short renamed it already, then taken apart through its handle.
static void removeIfUnused(RemovalPass& pass, size_t length, const wchar_t* name, size_t nameLength,
                           Sibling kind) {
    FileIdentity identity = {};
    UniqueFile root;
    {
        const DirectoryLock lock = tryLockDirectory(pass.sibling);
        if (!lock.mutex || directoryInUse(pass.sibling)) return;
        if (kind == Sibling::kLink) {
            const UniqueFile target = openLinkTarget(pass);
            if (target && mayGo(pass, target.get(), kind)) removeLinkItself(pass.sibling);
            return;
        }
        root = openCandidate(pass, name, nameLength, identity);
        if (!root) return;
        // A removal cut short between its marker's deletion and its directory's leaves the directory
        // empty, with no marker to judge it by and nothing in it to lose: it goes when its handle closes
        // (a directory with anything in it refuses that).
        if (kind == Sibling::kLeftover && disposeOf(root.get())) {
            root.reset();
            return;
        }
        if (!mayGo(pass, root.get(), kind)) return;
        if (kind == Sibling::kLeftover) {
            copyText(pass.renamed, kRemovalPathCapacity, pass.sibling);
        } else if (!renameCandidate(pass, root.get(), length, identity)) {
            return;
        }
    }
    // One pass at a time takes a directory apart: two would take the marker from under each other.
    const DirectoryLock deleting = tryLockDirectory(pass.renamed);
    if (!deleting.mutex) return;
    deleteCandidate(pass, root.get());
    // The directory goes when its handle closes: while the lock is still held.
    root.reset();
}

// A directory beside ours whose name the template's last component can give (then a version, or a
// link to one), or such a name followed by kRemovalSuffix (then a removal that stopped halfway).
static void considerSibling(RemovalPass& pass, const WIN32_FIND_DATAW& found) {
    const wchar_t* name = found.cFileName;
    const size_t length = textLength(name);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || isDotName(name, length) ||
        sameName(name, length, pass.ownName))
        return;
    const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const size_t suffix = textLength(kRemovalSuffix);
    const RemovalTools& tools = *pass.tools;
    Sibling kind = link ? Sibling::kLink : Sibling::kVersion;
    if (length > suffix && sameName(name + length - suffix, suffix, kRemovalSuffix) &&
        tools.matchesVersionName(tools.versionPattern, name, length - suffix)) {
        if (link) return;  // never made by a removal
        kind = Sibling::kLeftover;
    } else if (!tools.matchesVersionName(tools.versionPattern, name, length)) {
        return;
    }
    size_t path = pass.parentLength;
    if (!appendTo(pass.sibling, path, L"\\") || !appendTo(pass.sibling, path, name)) return;
    removeIfUnused(pass, path, name, length, kind);
}

// Reads the parent's final path, which every candidate's must start with, without a trailing "\\" (a
// drive's root has one). @return false when it can't be had, or a name and the suffix wouldn't fit
// after it.
static bool readParentFinalPath(RemovalPass& pass) {
    // "D:" alone would be the current directory of drive D.
    const wchar_t driveRoot[] = {pass.parent[0], pass.parent[1], L'\\', 0};
    const wchar_t* parent = pass.parentLength == 2 ? driveRoot : pass.parent;
    const UniqueFile directory(CreateFileW(parent, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!directory) return false;
    size_t& length = pass.parentFinalLength;
    length = GetFinalPathNameByHandleW(directory.get(), pass.parentFinal, kRemovalPathCapacity, 0);
    if (length > 0 && pass.parentFinal[length - 1] == L'\\') pass.parentFinal[--length] = 0;
    return length != 0 && length + kNameCapacity < kRemovalPathCapacity;
}

static void passOverSiblings(RemovalPass& pass) {
    size_t length = 0;
    if (!appendTo(pass.parent, length, extractionDirectory)) return;
    while (length > 0 && pass.parent[length - 1] != L'\\') --length;
    if (length < 2) return;
    pass.ownName = extractionDirectory + length;
    pass.parent[--length] = 0;
    pass.parentLength = length;
    if (!readParentFinalPath(pass)) return;
    // pass.sibling starts with the parent for good: the search, then each sibling, go after it.
    size_t query = 0;
    if (!appendTo(pass.sibling, query, pass.parent) || !appendTo(pass.sibling, query, L"\\*")) return;
    WIN32_FIND_DATAW found;
    const UniqueSearch search(FindFirstFileW(pass.sibling, &found));
    if (!search) return;
    do {
        considerSibling(pass, found);
    } while (FindNextFileW(search.get(), &found));
}

void removeUnusedVersions(const RemovalIdentity& identity, const RemovalTools& tools, uint32_t today) {
    // Not on the stack, which is the system's default size for the thread, and never freed: the
    // process's end may stop the pass anywhere.
    static RemovalPass pass;
    pass.identity = &identity;
    pass.tools = &tools;
    pass.today = today;
    passOverSiblings(pass);
}
