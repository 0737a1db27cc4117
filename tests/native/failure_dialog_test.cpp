// When a failure's text also goes to a dialog, and which text. The window station's visibility is a
// row of the table: Wine has no session whose station is invisible, so it can't be met there.
#include "base/failure_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"
#include "base/settings_area.h"
#include "tests/common/case_name.h"

namespace {
struct DecisionCase {
    const char* name;
    uint32_t features;
    FailureSurroundings surroundings;
    const wchar_t* text;
    bool shows;
};

std::ostream& operator<<(std::ostream& out, const DecisionCase& c) {
    return out << c.name;
}

constexpr uint32_t kDialog = kFeatureFailureDialog;
constexpr uint32_t kOthers = kFeatureProgressWindow | kFeatureRemoveUnused;
constexpr wchar_t kText[] = L"Error, couldn't decode attached data.";
// {handle present, file type unknown with an error, station visible}
constexpr FailureSurroundings kNoHandle = {false, false, true};
constexpr FailureSurroundings kHandleLeadingNowhere = {true, true, true};
constexpr FailureSurroundings kUsableStream = {true, false, true};
constexpr FailureSurroundings kNoHandleInvisible = {false, false, false};
constexpr FailureSurroundings kNowhereInvisible = {true, true, false};
constexpr FailureSurroundings kUsableInvisible = {true, false, false};

const DecisionCase kDecisionCases[] = {
    {"DoubleClickedShows", kDialog, kNoHandle, kText, true},
    {"HandleLeadingNowhereShows", kDialog, kHandleLeadingNowhere, kText, true},
    {"WithOtherSettingsShows", kDialog | kOthers, kNoHandle, kText, true},
    {"StreamPresentShowsNothing", kDialog, kUsableStream, kText, false},
    {"ServiceWithoutStreamsShowsNothing", kDialog, kNoHandleInvisible, kText, false},
    {"ServiceWithDeadHandleShowsNothing", kDialog, kNowhereInvisible, kText, false},
    {"InvisibleWithStreamShowsNothing", kDialog, kUsableInvisible, kText, false},
    {"WithoutTheSettingShowsNothing", kOthers, kNoHandle, kText, false},
    {"WithoutAnySettingShowsNothing", 0, kHandleLeadingNowhere, kText, false},
    {"EmptyTextShowsNothing", kDialog, kNoHandle, L"", false},
    {"NoTextShowsNothing", kDialog, kNoHandle, nullptr, false},
};

class FailureDialogDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(FailureDialogDecision, ShowsOnlyWhenAllHold) {
    const DecisionCase& c = GetParam();
    EXPECT_EQ(showsFailureDialog(c.features, c.surroundings, c.text), c.shows);
}

INSTANTIATE_TEST_SUITE_P(Surroundings, FailureDialogDecision, testing::ValuesIn(kDecisionCases), CaseName());

std::wstring composed(const char* format, const wchar_t* named) {
    static wchar_t text[kFailureTextCapacity];
    composeFailureText(text, format, named);
    return text;
}

// The dialog shows what the stream would have shown, without the line's end.
TEST(FailureDialogText, IsTheStreamsTextWithoutItsNewline) {
    EXPECT_EQ(composed(kMessageMissingHeader, nullptr), L"Error, couldn't find attached data header.");
    EXPECT_EQ(composed(kFormatOpenForWriting, L"C:\\Анна\\数据.txt"),
              L"Error, failed to open 'C:\\Анна\\数据.txt' for writing.");
    EXPECT_EQ(composed(kFormatTemplateExpansion, L"{PROGRAM_DIR}\\x"),
              L"Error, couldn't runtime expand spec '{PROGRAM_DIR}\\x'.");
    // describeSystemError's text, as the stream got it, stays as it is.
    EXPECT_EQ(composed("Error, couldn't launch child ([Error 2] 100%s sure)\n", nullptr),
              L"Error, couldn't launch child ([Error 2] 100%s sure)");
}

// A text past the buffer is cut: the process is ending, and must end with its own status.
TEST(FailureDialogText, TooLongATextIsCutNotFatal) {
    const std::wstring named(kFailureTextCapacity + 100, L'x');
    const std::wstring text = composed(kFormatOpenForWriting, named.c_str());
    EXPECT_EQ(text.size(), kFailureTextCapacity - 1);
    EXPECT_EQ(text.substr(0, 22), L"Error, failed to open ");
}

// Only the launcher sets the dialog; without it, offering a text does nothing.
TEST(FailureDialogText, IsOfferedOnlyToASetDialog) {
    static std::wstring seen;
    static FailureStream seenStream;
    failureDialog = nullptr;
    offerFailureText(FailureStream::kOutput, kMessageDecodeData, nullptr);
    EXPECT_TRUE(seen.empty());
    failureDialog = [](FailureStream stream, const wchar_t* text) {
        seenStream = stream;
        seen = text;
    };
    offerFailureText(FailureStream::kOutput, kMessageDecodeData, nullptr);
    EXPECT_EQ(seen, L"Error, couldn't decode attached data.");
    EXPECT_EQ(seenStream, FailureStream::kOutput);
    offerFailureText(FailureStream::kError, "%s", L"Error, failed to open 'C:\\数据' for writing.\n");
    EXPECT_EQ(seen, L"Error, failed to open 'C:\\数据' for writing.");
    EXPECT_EQ(seenStream, FailureStream::kError);
    failureDialog = nullptr;
}
}  // namespace

// The progress window's thread and a failing main thread meet in one slot. A window withdrawn is no
// owner; a failure takes the window still offered, and afterwards no window is offered, so none the
// dialog doesn't own can appear beside it. The slot is the process's: this test alone uses it.
TEST(FailureDialogOwner, AWindowIsOwnerUntilWithdrawnAndNoneAfterAFailure) {
    int first = 0, second = 0;
    EXPECT_TRUE(offerFailureDialogOwner(&first));
    EXPECT_FALSE(offerFailureDialogOwner(&second)) << "one window at a time";
    withdrawFailureDialogOwner(&second);
    withdrawFailureDialogOwner(&first);
    EXPECT_TRUE(offerFailureDialogOwner(&second)) << "the slot is free again once the window went";
    EXPECT_EQ(takeFailureDialogOwner(), &second);
    withdrawFailureDialogOwner(&second);
    EXPECT_FALSE(offerFailureDialogOwner(&first)) << "no window after a failure's dialog has begun";
    EXPECT_EQ(takeFailureDialogOwner(), nullptr);
}
