#include "packer/messages.h"

#include <cstddef>

#include "packer/printable_text.h"

namespace {
// One row of the table. A new message needs a row here and an enumerator before kCount, both at
// the same position, or the build stops.
struct MessageText {
    // Read only by inOrder: say and statusOf go by the row's position and never look at this
    // field.
    Message message;
    // fail keeps the highest status it meets, so a larger number here wins over a smaller one, and
    // 0 leaves the command's status as it was.
    int status;
    // Each "{}" takes one value, in the order the caller lists them. Nothing checks their number
    // against the text when building, so a change to the placeholders here means a change at every
    // call that names the message.
    const char* text;
};

// In the order of the enumeration; a static_assert below holds them together.
constexpr MessageText kMessages[] = {
    // The command line alone.
    {Message::kNeedsValue, 2, "{} needs a value"},
    {Message::kUnknownOption, 2, "unknown option '{}'"},
    {Message::kNotANumber, 2, "{} must be a number from {} to {}, not '{}'"},
    {Message::kStandsAlone, 2, "{} takes no other arguments"},
    {Message::kMakeOperands, 2, "expected APP_DIR, MAIN and OUTPUT.exe"},
    {Message::kContainerOperands, 2, "expected OUTPUT.exe after --container CONTAINER"},
    {Message::kPackOperands, 2, "pack needs APP_DIR, MAIN and OUTPUT"},
    {Message::kListOperands, 2, "list needs exactly one FILE"},
    {Message::kCheckOperands, 2, "check takes either settings or one LAUNCHER.exe"},
    {Message::kStampOperands, 2, "stamp needs exactly APP_DIR and STAMP_FILE"},
    {Message::kOutputNotExe, 2, "OUTPUT must end in .exe, not '{}'"},
    {Message::kBadSetting, 2, "{} '{}' can't be used: {}"},
    {Message::kWindowWithConsole, 2, "{} can't be used with --console: {}"},
    {Message::kBadDefaultProduct, 2,
     "the product name '{}' taken from OUTPUT can't be used: {}; give one with --product"},
    {Message::kBadMainProgram, 2, "main program '{}' can't be an entry: {}"},
    {Message::kBadOutputName, 2, "OUTPUT '{}' can't be the name of a Windows file: {}"},
    {Message::kOptionTakesNoValue, 2, "{} takes no value, not '{}'"},

    // Inputs and files.
    {Message::kBadIcon, 1, "icon '{}' can't be used: {}"},
    {Message::kImageNotFound, 1, "launcher image '{}' not found (give it with --image PATH)"},
    {Message::kImageDamaged, 1, "'{}' is damaged or truncated: {}"},
    {Message::kNotAnImage, 1, "'{}' is not a launcher image: {}"},
    {Message::kImageOfAnotherVersion, 1, "'{}' is not a launcher image of this version: {}"},
    {Message::kAppDirNotFound, 1, "application directory '{}' not found"},
    {Message::kAppDirNotADirectory, 1, "application directory '{}' is not a directory"},
    {Message::kMainNotFound, 1, "main program '{}' not found in '{}'"},
    {Message::kMainIsADirectory, 1, "main program '{}' is a directory in '{}', not a program"},
    {Message::kMainNotAProgram, 1, "main program '{}' can't be started by a launcher: {}"},
    {Message::kContainerNotFound, 1, "container '{}' not found"},
    {Message::kContainerNotAFile, 1, "container '{}' is not a file"},
    {Message::kCannotRead, 1, "cannot read '{}': {}"},
    {Message::kCannotReadDirectory, 1, "cannot read directory '{}': {}"},
    {Message::kCannotWrite, 1, "cannot write '{}': {}"},
    {Message::kCannotPack, 1, "cannot pack '{}': {}"},
    {Message::kLinkLeadsNowhere, 1, "link '{}' leads nowhere"},
    {Message::kLinkLeadsOut, 1, "link '{}' leads out of the application directory to '{}'"},
    {Message::kLinkLoops, 1, "link '{}' makes a loop"},
    {Message::kMoreRefused, 1, "and {} more that can't be packed"},
    {Message::kFileChanged, 1, "file '{}' changed while it was being packed"},
    {Message::kCompressorRefused, 1, "the compressor refused the settings (level {}, window log {})"},
    {Message::kContainerTooLarge, 1,
     "the container ({} bytes) is larger than a launcher can hold ({} bytes)"},
    {Message::kOutputIsADirectory, 1, "output '{}' is a directory"},
    {Message::kOutputDirectoryNotFound, 1, "output directory '{}' not found"},
    {Message::kOutputIsAnInput, 1, "output '{}' is the {} '{}' itself"},
    {Message::kOutputInsideInput, 1, "output '{}' is inside the {} '{}'"},
    {Message::kOutputNotALauncher, 1,
     "output '{}' exists and is not a launcher made by tarvos-onefile; it is kept (--force replaces it)"},
    {Message::kOutputNotAContainer, 1,
     "output '{}' exists and is not a container; it is kept (--force replaces it)"},
    {Message::kOutputNotAStamp, 1, "stamp file '{}' exists and is not a stamp; it is kept"},
    {Message::kOutputInUse, 1,
     "output '{}' is in use (a program started from it is running, or another program holds it open), so "
     "it can't be replaced; nothing was changed"},
    {Message::kHoldsNoContainer, 1, "'{}' holds no container: {}"},
    {Message::kDamagedContainer, 1, "'{}': damaged container: {}"},
    {Message::kChecksumsDiffer, 1, "'{}': {} with a stored checksum that differs from the data"},
    {Message::kBadSettingsArea, 1, "'{}': damaged launcher: {}"},
    // A setting read from a made launcher, named as the command line spells it and refused in the words
    // its refusal there takes, behind the launcher's name.
    {Message::kLauncherSettingRefused, 1, "'{}': {} '{}' read from the launcher can't be used: {}"},
    {Message::kContainerEntryRefused, 1, "container '{}': entry '{}' can't be used: {}"},
    {Message::kContainerRefused, 1, "container '{}': {}"},
    {Message::kMoreEntriesRefused, 1, "and {} more entries that can't be used"},
    {Message::kContainerHoldsNoProgram, 1,
     "container '{}' holds no entry, so a launcher would have no program to start"},
    {Message::kEntryLeadsOutside, 1,
     "'{}': entry '{}' would be written outside the directory the launcher unpacks into"},
    {Message::kLauncherWindowWithConsole, 1,
     "'{}': {} read from the launcher can't be used with --console: {}"},
    {Message::kEntryRefused, 1, "'{}', as the command judges it now: {}"},
    {Message::kTableDoesNotMatch, 1, "'{}': entries' table: {}, so every start decodes the container"},
    {Message::kImageBeforeQuickCheck, 1,
     "--quick-check: the launcher image '{}' was made before the entries' table that the quick check "
     "needs; give an image of this version"},

    // Reasons.
    {Message::kNotUtf8, 0, "it is not valid UTF-8"},
    {Message::kTemplateEmpty, 0, "it is empty, which names no directory"},
    {Message::kControlCharacter, 0, "it contains a control character"},
    {Message::kTemplateFixedTextTooLong, 0,
     "its fixed text alone is longer than the {} UTF-16 units a path may have"},
    {Message::kTemplateOutgrowsArea, 0,
     "it is {} UTF-16 units long and does not fit the launcher's settings area, which holds {}"},
    {Message::kUnknownVariable, 0,
     "it uses the unknown variable '{{}}', so every start of the launcher would fail (known: {})"},
    {Message::kVariableNameTooLong, 0,
     "a name in braces is longer than {} units, so every start of the launcher would end at once"},
    {Message::kVersionSyntax, 0,
     "it must be four numbers from 0 to 65535 separated by dots, such as 1.2.0.0"},
    {Message::kTextTooLong, 0, "it is longer than {} characters"},
    {Message::kNameEmpty, 0, "it is empty"},
    {Message::kNameAbsolute, 0, "it is an absolute path; give it relative to APP_DIR"},
    {Message::kNameFromRoot, 0, "it starts with a separator, as a path from a drive's root does"},
    {Message::kNameWithDrive, 0, "it starts with a drive, as an absolute path does"},
    {Message::kEmptyComponent, 0, "it has an empty path component"},
    {Message::kDotName, 0, "'.' is the directory itself, not a name in it"},
    {Message::kDotDotName, 0, "'..' is the directory above, outside the directory the launcher unpacks into"},
    {Message::kSeparatorInName, 0, "'{}' holds '{}', which Windows reads as a directory separator"},
    {Message::kForbiddenInName, 0, "'{}' holds '{}', which Windows does not allow in names"},
    {Message::kControlInName, 0, "it holds the control character {}, which Windows does not allow in names"},
    {Message::kLoneSurrogateInName, 0, "it holds half of a UTF-16 surrogate pair, which is no character"},
    {Message::kTrailingDotOrSpace, 0, "'{}' ends in a {}, which Windows drops from names"},
    {Message::kDeviceName, 0,
     "'{}' is taken by Windows for its device {} (with any extension, in every directory)"},
    {Message::kComponentTooLong, 0,
     "a name of {} UTF-16 units is longer than the {} that Windows file systems allow"},
    {Message::kNameTooLong, 0, "it is longer than {} UTF-16 units"},
    {Message::kSameOnWindows, 0, "'{}' and '{}' would be the same {} on Windows, which ignores letter case"},
    {Message::kNotRegularFile, 0, "not a regular file or directory"},
    {Message::kNotAnIcon, 0, "it is not a Windows icon (.ico) file"},
    {Message::kIconHoldsNoImage, 0, "the icon file holds no image"},
    {Message::kIconDirectoryCut, 0,
     "the icon file is cut short: its directory has room for {} of its {} images"},
    {Message::kIconImageOutside, 0,
     "image {} of the icon file lies outside the file, which is cut short or damaged ({} bytes at offset {} "
     "of {})"},
    {Message::kIconImageNotPngOrBitmap, 0, "image {} of the icon file is neither PNG nor a bitmap"},
    {Message::kNotAProgram, 0, "it is not a Windows program"},
    {Message::kProgramEmpty, 0, "it is empty"},
    {Message::kProgramForOtherMachine, 0,
     "it is a program for another processor than x64 or x86 (machine {}), which Windows on x64 doesn't run"},
    {Message::kProgramIsDll, 0, "it is a DLL, not a program"},
    {Message::kProgramNotStartable, 0,
     "it is not a program Windows starts: no executable image of the GUI or the console subsystem "
     "(subsystem {})"},
    {Message::kBatchFileAsMain, 0,
     "it is a batch file: the launcher starts its main program with CreateProcessW, which starts programs "
     "only; make MAIN a program that runs the batch file (cmd.exe /c with its path, for one)"},
    {Message::kEndsInDosHeader, 0, "it ends inside the DOS header"},
    {Message::kEndsBeforePeHeader, 0, "it ends before the PE header"},
    {Message::kNoPeHeader, 0, "it has no PE header"},
    {Message::kNotX64, 0, "it is not an x64 program"},
    {Message::kEndsInOptionalHeader, 0, "it ends inside the optional header"},
    {Message::kNotPe32Plus, 0, "it is not a 64-bit (PE32+) image"},
    {Message::kDataDirectoriesDamaged, 0, "its optional header's data directories are damaged"},
    {Message::kAlignmentDamaged, 0, "its section or file alignment is damaged"},
    {Message::kSectionTableDamaged, 0, "its section table is damaged or cut short"},
    {Message::kSectionOutsideFile, 0, "a section's data lies outside the file"},
    {Message::kSectionsOverlap, 0, "its sections overlap or are out of order"},
    {Message::kSizeOfImageWrong, 0, "its SizeOfImage doesn't match its sections"},
    {Message::kTrailingBytes, 0, "the file doesn't end where its last section ends"},
    {Message::kNoSettingsArea, 0, "it has no settings area"},
    {Message::kSettingsAreaTwice, 0, "it has more than one settings area"},
    {Message::kSettingsAreaCut, 0, "its settings area is cut short"},
    {Message::kSettingsAreaWritten, 0, "its settings area has been written already"},
    {Message::kHasResources, 0, "it has resources already"},
    {Message::kHasContainer, 0, "it has a container already"},
    {Message::kSigned, 0, "it is signed"},
    {Message::kNoRoomForSections, 0, "its headers have no room for two more sections"},
    {Message::kSettingsAreaNamesNoContainer, 0, "its settings area names no container"},
    {Message::kSettingsAreaPointsOutside, 0, "its settings area points outside the image's data"},
    {Message::kSettingsAreaTablePointsOutside, 0,
     "its settings area points the entries' table outside the image's data"},
    {Message::kSettingsAreaTextUnended, 0, "a text of its settings area has no end"},
    {Message::kFrameDoesNotDecode, 0, "the frame does not decode ({})"},
    {Message::kFrameCutShort, 0, "the frame is cut short"},
    {Message::kStreamEndsEarly, 0, "the record stream ends before its terminator"},
    {Message::kEntryNameTooLong, 0, "an entry name is longer than {} units"},
    {Message::kStreamUnreadable, 0, "the record stream can't be read"},
    {Message::kFrameHeaderDamaged, 0, "the frame header is damaged"},
    {Message::kTrailerWrong, 0, "the zero bytes or the closing count after the frame are wrong"},
    {Message::kNoContainerSignature, 0, "it doesn't start with the container's signature"},
    {Message::kNoDecoderMemory, 0, "no memory for the decoder"},
    {Message::kRemovalNeedsVersions, 0,
     "the template's last component, '{}', names no version or run ({VERSION}, {FILE_VERSION}, "
     "{PRODUCT_VERSION}, {PID}, {TIME}, {TIME_US} or {RANDOM}), so the directories beside a launcher's "
     "own would not be its other versions"},
    {Message::kRemovalDaysOutOfRange, 0, "it is {} days; from 0 to {} can be asked for"},
    {Message::kNamedLikeMarker, 0,
     "it is named like the marker ('{}') that a launcher which removes unused versions keeps in its "
     "directory"},
    {Message::kBelowMarkerName, 0,
     "it is in a directory named like the marker ('{}') that a launcher which removes unused versions "
     "keeps in its directory"},
    {Message::kNamedLikeCheckRecord, 0,
     "it is named like the record ('{}') that a launcher made with --quick-check keeps in its directory"},
    {Message::kBelowCheckRecordName, 0,
     "it is in a directory named like the record ('{}') that a launcher made with --quick-check keeps in "
     "its directory"},
    {Message::kTableBeforeTables, 0, "none (a launcher image made before the entries' table)"},
    {Message::kTableHashDiffers, 0, "damaged: the hash of the container and the table isn't the one stored"},
    {Message::kTableDiffers, 0, "damaged: not the table the container gives"},
    {Message::kTableLeftOut, 0, "none, though the container gives one"},
    {Message::kWindowNeedsGui, 0, "its window is for GUI launchers, which have no console"},
    {Message::kTemplateMakesName, 0, "the template's {} makes it a directory name, and {}"},
    {Message::kPathTooLongForWindows, 0, "its path is longer than the 32,767 UTF-16 units Windows allows"},
    {Message::kTargetPathTooLong, 0,
     "its path in the directory the launcher unpacks into would have at least {} UTF-16 units (the "
     "template's fixed text, a \\ and the name), more than the {} a launcher writes"},
    {Message::kEntryCantBeUsed, 0, "entry '{}' can't be used: {}"},
    {Message::kTemplateMakesPartOfName, 0,
     "the template's {} makes it part of the directory name '{}', and {}"},

    // Warnings.
    {Message::kSharedLocation, 0,
     "warning: template '{}' is outside the user's own folders ({CACHE_DIR}, {HOME}): {} can change what "
     "the application runs{}"},
    {Message::kWritersOfLocation, 0, "whoever else can write there"},
    {Message::kWritersOfTemporaryFolder, 0,
     "whoever else can write to the temporary folder (TMP or TEMP may name a shared one)"},
    {Message::kWritersOfLauncherFolder, 0, "whoever else can write to the launcher's folder"},
    {Message::kSharedLocationRemoval, 0, ", and what removing old versions deletes there"},
};

// Tells whether each row stands at the index its enumerator has. kNeedsValue is 0 and must be row
// 0, kUnknownOption is 1 and must be row 1. If those two rows were swapped, row 0 would hold the
// number 1, and the first comparison would already give false. It is constexpr so that the
// assertion below can call it.
constexpr bool inOrder() {
    for (size_t i = 0; i < sizeof kMessages / sizeof kMessages[0]; ++i) {
        if (static_cast<size_t>(kMessages[i].message) != i) return false;
    }
    return true;
}
// Both halves are needed. If the last row were missing, the remaining rows would still match their
// indexes and inOrder would be true, but a lookup of the last message would read past the table;
// the count catches that. If an enumerator and its row were added at different places, the count
// would agree and only inOrder would notice. Neither half looks at the texts or statuses.
static_assert(sizeof kMessages / sizeof kMessages[0] == static_cast<size_t>(Message::kCount) && inOrder(),
              "one row for each message, in the enumeration's order");
}  // namespace

std::string say(Message message, std::initializer_list<std::string> values) {
    const char* text = kMessages[static_cast<size_t>(message)].text;
    std::string out;
    auto value = values.begin();
    for (const char* c = text; *c != 0; ++c) {
        // "{{}}" is a "{}" value in braces: the outer braces are the text's. Every value is escaped
        // where it enters: names, paths and settings come from files anyone may have made.
        if (c[0] == '{' && c[1] == '}' && value != values.end()) {
            out += printableText(*value++);
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

int statusOf(Message message) {
    return kMessages[static_cast<size_t>(message)].status;
}

// Can be called several times on one Failure: lines add up in the order of the calls, and earlier
// ones are kept. A reason passed here directly would add its line but leave the status as it was,
// so a failure needs at least one message with a status of its own.
bool fail(Failure& failure, Message message, std::initializer_list<std::string> values) {
    failure.lines.push_back(say(message, values));
    // The maximum, not the latest: kBadIcon (1) followed by kNeedsValue (2) ends with 2, and so
    // does the opposite order.
    if (statusOf(message) > failure.status) failure.status = statusOf(message);
    return false;
}
