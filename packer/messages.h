#pragma once
// Every message of the tarvos-onefile command, and the exit status of each that ends it. Call sites
// name a message; its text is spelled once, in messages.cpp, and "{}" in it takes the next value,
// escaped as printableText escapes it.
//
// Statuses: 2 for anything wrong on the command line alone (an option, its value, an operand's
// syntax), 1 for inputs and files, 0 for reasons, which only go into other messages.

#include <initializer_list>
#include <string>
#include <vector>

enum class Message {
    // The command line alone: status 2.
    kNeedsValue,
    kUnknownOption,
    kNotANumber,
    kStandsAlone,
    kMakeOperands,
    kContainerOperands,
    kPackOperands,
    kListOperands,
    kCheckOperands,
    kStampOperands,
    kOutputNotExe,
    kBadSetting,
    kWindowWithConsole,
    kBadDefaultProduct,
    kBadMainProgram,

    // Inputs and files: status 1.
    kBadIcon,
    kImageNotFound,
    kImageDamaged,
    kNotAnImage,
    kImageOfAnotherVersion,
    kAppDirNotFound,
    kAppDirNotADirectory,
    kMainNotFound,
    kContainerNotFound,
    kContainerNotAFile,
    kCannotRead,
    kCannotReadDirectory,
    kCannotWrite,
    kCannotPack,
    kLinkLeadsNowhere,
    kLinkLeadsOut,
    kLinkLoops,
    kMoreRefused,
    kFileChanged,
    kCompressorRefused,
    kContainerTooLarge,
    kOutputIsADirectory,
    kOutputDirectoryNotFound,
    kOutputIsAnInput,
    kOutputInsideInput,
    kOutputNotALauncher,
    kOutputNotAContainer,
    kOutputNotAStamp,
    kHoldsNoContainer,
    kDamagedContainer,
    kChecksumsDiffer,
    kBadSettingsArea,
    kLauncherSettingRefused,
    kContainerEntryRefused,
    kTableDoesNotMatch,
    kImageBeforeQuickCheck,

    // Reasons: parts of other messages.
    kNotUtf8,
    kTemplateEmpty,
    kControlCharacter,
    kTemplateFixedTextTooLong,
    kTemplateOutgrowsArea,
    kUnknownVariable,
    kVariableNameTooLong,
    kVersionSyntax,
    kTextTooLong,
    kNameEmpty,
    kNameAbsolute,
    kEmptyComponent,
    kDotComponent,
    kBackslashInName,
    kForbiddenCharacter,
    kTrailingDotOrSpace,
    kDeviceName,
    kComponentTooLong,
    kNameTooLong,
    kSameOnWindows,
    kNotRegularFile,
    kNotAnIcon,
    kIconHoldsNoImage,
    kIconDirectoryCut,
    kIconImageOutside,
    kIconImageNotPngOrBitmap,
    kNotAProgram,
    kEndsInDosHeader,
    kEndsBeforePeHeader,
    kNoPeHeader,
    kNotX64,
    kEndsInOptionalHeader,
    kNotPe32Plus,
    kDataDirectoriesDamaged,
    kAlignmentDamaged,
    kSectionTableDamaged,
    kSectionOutsideFile,
    kSectionsOverlap,
    kSizeOfImageWrong,
    kTrailingBytes,
    kNoSettingsArea,
    kSettingsAreaTwice,
    kSettingsAreaCut,
    kSettingsAreaWritten,
    kHasResources,
    kHasContainer,
    kSigned,
    kNoRoomForSections,
    kSettingsAreaNamesNoContainer,
    kSettingsAreaPointsOutside,
    kSettingsAreaTablePointsOutside,
    kSettingsAreaTextUnended,
    kFrameDoesNotDecode,
    kFrameCutShort,
    kStreamEndsEarly,
    kEntryNameTooLong,
    kStreamUnreadable,
    kFrameHeaderDamaged,
    kTrailerWrong,
    kNoContainerSignature,
    kNoDecoderMemory,
    kRemovalNeedsVersions,
    kRemovalDaysOutOfRange,
    kNamedLikeMarker,
    kNamedLikeCheckRecord,
    kTableBeforeTables,
    kTableHashDiffers,
    kTableDiffers,
    kTableLeftOut,
    kWindowInConsoleLauncher,

    // Warnings, printed while the status stays 0, and their parts.
    kSharedLocation,
    kWritersOfLocation,
    kWritersOfTemporaryFolder,
    kWritersOfLauncherFolder,
    kSharedLocationRemoval,

    kCount
};

// The message's text with each "{}" replaced by the next of `values`.
std::string say(Message message, std::initializer_list<std::string> values = {});

// The exit status a message ends the command with; 0 for a reason.
int statusOf(Message message);

// Why the command can't go on: the lines it prints on standard error, and the status it ends with,
// the highest of its messages'.
struct Failure {
    int status = 0;
    std::vector<std::string> lines;
};

// Adds `message` to `failure`. @return false, for `return fail(...)`.
bool fail(Failure& failure, Message message, std::initializer_list<std::string> values = {});
