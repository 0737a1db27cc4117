#include "launcher/main_sequence.h"

#include <windows.h>

#include "base/directory_lock.h"
#include "base/environment.h"
#include "base/failure.h"
#include "base/failure_dialog.h"
#include "base/launcher_state.h"
#include "base/number_text.h"
#include "base/settings_area.h"
#include "base/system_library.h"
#include "child/run_child.h"
#include "launcher/extraction_directory.h"
#include "launcher/launcher_settings.h"
#include "launcher/progress_window.h"
#include "payload/container_hash.h"
#include "payload/directories.h"
#include "payload/entries_in_place.h"
#include "payload/entry_table.h"
#include "payload/extract_entry.h"
#include "payload/file_checksum.h"
#include "payload/parallel_unpack.h"
#include "payload/payload_stream.h"
#include "payload/quick_check.h"
#include "removal/removal.h"
#include "templates/template_syntax.h"

// Per-run values are recomputed by every launcher, also one started by another launcher, and
// {PID} must name this process before the first expansion.
static void prepareEnvironment() {
    unsetEnvironment(kStartTimeVariable);
    unsetEnvironment(kMicrosecondVariable);
    unsetEnvironment(kRandomTextVariable);
    wchar_t text[kNumberTextCapacity];
    formatDecimal(text, kNumberTextCapacity, static_cast<long>(GetCurrentProcessId()));
    setEnvironment(kParentVariable, text);
}

// The entries' table, when it is the one the command hashed together with this very container: then it
// says what decoding would give, record for record. Hashing reads each page of the container once,
// far less work than decoding it. @return the hash, 0 when there is no such table.
static uint64_t readMatchingTable(const LauncherSettings& settings, EntryTable& table) {
    const PayloadBlob bytes = settings.entryTable;
    if (!openEntryTable(bytes.start, bytes.length, table)) return 0;
    const uint64_t hash =
        containerTableHash(payloadBlob.start, payloadBlob.length, bytes.start, bytes.length);
    return hash == settings.containerHash ? hash : 0;
}

// Every entry in place: decoding would write nothing, so nothing is decoded. The decoder still takes
// the memory that decoding would take first, so that a start fails where decoding fails when that
// memory can't be had. The entries are listed from the table. With parallel unpacking the files are
// looked at on the writers.
static bool startWithEntriesInPlace(const EntryTable& table, const UnpackObserver& observer, bool parallel) {
    if (!(parallel ? everyEntryInPlaceOnWriters(table, observer.checked)
                   : everyEntryInPlace(table, observer.checked)))
        return false;
    if (!reserveDecoderMemory(payloadStream)) reportFailure(kMessageDecodeData);
    if (observer.listed != nullptr) listTableEntries(table, entryName, observer.listed);
    return true;
}

namespace {
// How the entries are read and placed: on this thread, or handed to the writer threads.
struct EntrySteps {
    bool (*read)(RecordHeader& header);
    void (*place)(const RecordHeader& header, DecodeProgress progress);
};
}  // namespace

// The container front to back: each entry written or left alone as the extraction decides, on this
// thread or on the writers, which are done with every entry when it returns.
static void decodeEntries(const UnpackObserver& observer, bool parallel) {
    const EntrySteps steps =
        parallel ? EntrySteps{readEntryForWriters, queueEntry} : EntrySteps{readEntryHeader, extractEntry};
    RecordHeader header;
    while (steps.read(header)) {
        steps.place(header, observer.decoded);
        if (observer.listed != nullptr) observer.listed(entryName, header.size, header.checksum);
        if (observer.decoded != nullptr) observer.decoded(payloadStream.input.pos, payloadStream.input.size);
    }
    if (parallel) finishWriters();
}

// Every entry unpacked under the directory's lock, between the observer's beginning and its end: what
// follows the unpacking is done under the same lock, and so is the quick check's record with that
// setting. With parallel unpacking, the writers look at the files and write them, and are done before
// the lock goes; should no writer thread start, this thread unpacks alone.
static void unpackEntries(const EntryTable* table, uint64_t hash, const UnpackObserver& observer, bool quick,
                          bool parallel) {
    const DirectoryLock lock = lockExtractionDirectory();
    observer.begun();
    quick = quick && table != nullptr;
    if (quick) openQuickCheck(hash, table->count);
    parallel = parallel && startWriters(observer.decoded);
    if (table == nullptr || !startWithEntriesInPlace(*table, observer, parallel)) {
        decodeEntries(observer, parallel);
    } else if (parallel) {
        stopWriters();
    }
    if (quick) closeQuickCheck();
    observer.ended();
}

// What follows this start's unpacking, as its settings ask: the progress window follows the look
// before decoding and the decoding, the version marker lists the entries and brings the directory's
// marker up to date (a directory whose in-use object isn't this user's own is held open before the
// lock goes). Both begin once the directory is this start's alone and end before its lock goes, the
// window last.
static UnpackObserver windowFollower;
static UnpackObserver markerFollower;

static void followersBegin() {
    if (windowFollower.begun != nullptr) windowFollower.begun();
    if (markerFollower.begun != nullptr) markerFollower.begun();
}

static void followersEnd() {
    if (markerFollower.ended != nullptr) markerFollower.ended();
    if (windowFollower.ended != nullptr) windowFollower.ended();
}

static UnpackObserver unpackFollowers(const LauncherSettings& settings) {
    if ((settings.features & kFeatureProgressWindow) != 0)
        windowFollower = progressWindow(settings.texts.product);
    if ((settings.features & kFeatureRemoveUnused) != 0)
        markerFollower = {openVersionMarker, nullptr, nullptr, listInVersionMarker, closeVersionMarker};
    return {followersBegin, windowFollower.checked, windowFollower.decoded, markerFollower.listed,
            followersEnd};
}

// The pieces removal borrows from the other subsystems.
static RemovalTools removalTools(const LauncherSettings& settings) {
    return {lastTemplateComponent(settings.directoryTemplate), matchesTemplateComponent, openFileChecksum,
            makeParentDirectories};
}

unsigned long launcherMain() {
    // Before anything can load a library: none comes from the launcher's folder or the current one.
    restrictLibrarySearch();
    prepareStandardStreams();
    const LauncherSettings settings = readLauncherSettings();
    // Before the first failure can happen: the directory's template may fail to expand.
    if ((settings.features & kFeatureFailureDialog) != 0)
        showFailuresInDialogs(settings.features, settings.texts.product);
    prepareEnvironment();
    resolveExtractionDirectory(settings.directoryTemplate, settings.texts);
    payloadBlob = settings.container;
    const bool removesUnused = (settings.features & kFeatureRemoveUnused) != 0;
    // Before anything touches the directory: a remover must never take it for unused.
    if (removesUnused) {
        const RemovalIdentity identity = {settings.texts.company,
                                          settings.texts.product,
                                          settings.removalDays,
                                          {settings.imageChecksum, payloadBlob.length}};
        beginRemoval(identity, removalTools(settings));
    }
    if (!SetConsoleCtrlHandler(consoleControlHandler, TRUE)) reportFailure(kMessageRegisterHandler);
    if (!checkPayloadSignature()) reportFailure(kMessageMissingHeader);
    if (!openPayloadStream(payloadStream)) reportFailure(kMessageAllocateMemory);
    EntryTable table;
    const uint64_t hash = readMatchingTable(settings, table);
    unpackEntries(hash != 0 ? &table : nullptr, hash, unpackFollowers(settings),
                  (settings.features & kFeatureQuickCheck) != 0,
                  (settings.features & kFeatureParallelUnpack) != 0);
    closePayloadStream(payloadStream);
    // From here the launcher only waits: the pages unpacking brought in, the container's above all, go.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    startChild();
    // The pass begins once the application runs, on a thread of its own: the user waits for nothing.
    if (removesUnused) startRemovalPass();
    return waitForChild();
}
