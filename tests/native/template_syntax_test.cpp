// The reader of template syntax that the launcher's expansion, the variable check and the command's
// check of a template all use: one table of templates and the pieces they are read as.
#include "templates/template_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/case_name.h"

namespace {
using Kind = TemplatePieceKind;

struct Piece {
    Kind kind;
    std::wstring text;
    bool operator==(const Piece& other) const { return kind == other.kind && text == other.text; }
};

std::ostream& operator<<(std::ostream& out, const Piece& piece) {
    const char* kinds[] = {"literal", "name", "dropped name"};
    std::string text;
    for (wchar_t c : piece.text) text += c < 0x80 ? static_cast<char>(c) : '?';
    return out << kinds[static_cast<int>(piece.kind)] << " \"" << text << "\"";
}

struct SyntaxCase {
    const char* name;
    const wchar_t* templateText;
    std::vector<Piece> pieces;
};

std::ostream& operator<<(std::ostream& out, const SyntaxCase& c) {
    return out << c.name;
}

Piece literal(const wchar_t* text) {
    return {Kind::kLiteral, text};
}
Piece name(const wchar_t* text) {
    return {Kind::kName, text};
}
Piece dropped(const wchar_t* text) {
    return {Kind::kDroppedName, text};
}

const SyntaxCase kSyntaxCases[] = {
    {"EmptyTemplate", L"", {}},
    {"LiteralOnly", L"C:\\plain\\path", {literal(L"C:\\plain\\path")}},
    {"NameOnly", L"{CACHE_DIR}", {name(L"CACHE_DIR")}},
    {"Default",
     L"{CACHE_DIR}\\Corvanta\\Runtime\\Halden\\4.6.0",
     {name(L"CACHE_DIR"), literal(L"\\Corvanta\\Runtime\\Halden\\4.6.0")}},
    {"NameBetweenLiterals", L"a{TEMP}b", {literal(L"a"), name(L"TEMP"), literal(L"b")}},
    {"AdjacentNames", L"{PID}{RANDOM}", {name(L"PID"), name(L"RANDOM")}},
    // Names are read as written; the variable table compares them without regard to case.
    {"NameKeepsItsCase", L"{cache_Dir}", {name(L"cache_Dir")}},
    {"EmptyName", L"x{}y", {literal(L"x"), name(L""), literal(L"y")}},
    {"BlanksStayInTheName", L"{ TEMP }", {name(L" TEMP ")}},
    {"SecondBraceRestartsTheName", L"a{b{TEMP}", {literal(L"a"), dropped(L"b"), name(L"TEMP")}},
    {"UnclosedNameAtTheEndIsDropped", L"abc{TEMP", {literal(L"abc"), dropped(L"TEMP")}},
    {"LoneBraceAtTheEnd", L"x\\{", {literal(L"x\\"), dropped(L"")}},
    {"ClosingBraceOutsideANameIsLiteral", L"a}b", {literal(L"a}b")}},
    {"ClosingBraceFirst", L"}{TEMP}", {literal(L"}"), name(L"TEMP")}},
    {"DoubledBraces", L"{{TEMP}}", {dropped(L""), name(L"TEMP"), literal(L"}")}},
    {"ClosingBracesAfterAName", L"{a}b}}", {name(L"a"), literal(L"b}}")}},
    {"RestartAfterAClosedName", L"{A}{B{C}", {name(L"A"), dropped(L"B"), name(L"C")}},
    {"NonAsciiInTextAndName",
     L"\u00e4{\u00fc}\U0001F600",
     {literal(L"\u00e4"), name(L"\u00fc"), literal(L"\U0001F600")}},
};

class TemplateSyntax : public testing::TestWithParam<SyntaxCase> {};

// Every piece is a span of the template itself, in order: a literal as it stands, a name after its "{"
// and before its "}", a dropped name after its "{".
TEST_P(TemplateSyntax, ReadsThePiecesInOrder) {
    const SyntaxCase& c = GetParam();
    std::vector<Piece> pieces;
    size_t offset = 0;
    TemplatePiece piece;
    const wchar_t* at = c.templateText;
    while (readTemplatePiece(at, piece)) {
        pieces.push_back({piece.kind, std::wstring(piece.text, piece.length)});
        const size_t opening = piece.kind == Kind::kLiteral ? 0 : 1;
        EXPECT_EQ(piece.text, c.templateText + offset + opening) << pieces.back();
        offset += opening + piece.length + (piece.kind == Kind::kName ? 1 : 0);
        EXPECT_EQ(at, c.templateText + offset) << pieces.back();
        ASSERT_LE(pieces.size(), std::wstring(c.templateText).size()) << "the reader doesn't move on";
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(offset, std::wstring(c.templateText).size());
    EXPECT_EQ(*at, 0);
    EXPECT_FALSE(readTemplatePiece(at, piece));
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateSyntax, testing::ValuesIn(kSyntaxCases), CaseName());

// The last component of a template, and the directory names it can give: what a launcher that removes
// unused versions takes for the other versions beside its own.
struct ComponentCase {
    const char* name;
    const wchar_t* templateText;
    const wchar_t* component;
    std::vector<const wchar_t*> matching;
    std::vector<const wchar_t*> other;
};

std::ostream& operator<<(std::ostream& out, const ComponentCase& c) {
    return out << c.name;
}

const ComponentCase kComponentCases[] = {
    {"Version", L"{CACHE_DIR}\\{PRODUCT}\\{VERSION}", L"{VERSION}", {L"1.0.0.0", L"x", L""}, {}},
    {"TextAroundTheVersion",
     L"{CACHE_DIR}\\app-{VERSION}.d",
     L"app-{VERSION}.d",
     {L"app-1.0.0.0.d", L"APP-2.d", L"app-.d", L"app-a-b.d.d"},
     {L"app-1.0.0.0", L"xapp-1.d", L"app-1.dx", L"ap-1.d", L"app-1.d.tarvos-removing"}},
    {"PerRunValues",
     L"{TEMP}\\{PRODUCT}-{PID}-{RANDOM}",
     L"{PRODUCT}-{PID}-{RANDOM}",
     {L"Tool-42-q3Zx_9bT-kA", L"--", L"a-b-c-d"},
     {L"Tool-42", L"Tool", L""}},
    {"SlashSeparatesToo", L"{CACHE_DIR}\\app/{VERSION}", L"{VERSION}", {L"1.0"}, {}},
    {"SeparatorInsideANameIsNot", L"{CACHE_DIR}\\x{a\\b}y", L"x{a\\b}y", {L"xy", L"x-y"}, {L"x"}},
    {"DroppedNameGivesNothing", L"{CACHE_DIR}\\v{ab{VERSION}", L"v{ab{VERSION}", {L"v1"}, {L"1"}},
    {"NoSeparator", L"{VERSION}", L"{VERSION}", {L"1.0.0.0"}, {}},
    {"LiteralOnly", L"C:\\apps\\tool", L"tool", {L"tool", L"TOOL"}, {L"tool1", L"too", L""}},
    {"TrailingSeparator", L"{CACHE_DIR}\\{VERSION}\\", L"", {L""}, {L"1"}},
    // Only ASCII letters are compared without regard to case.
    {"NonAsciiLetters", L"\\\u00e9-{VERSION}", L"\u00e9-{VERSION}", {L"\u00e9-1"}, {L"\u00c9-1"}},
    // Each wildcard's choice is made once the next literal has matched: linear, yet exact.
    {"BackTracking",
     L"x\\{A}ab{B}ab",
     L"{A}ab{B}ab",
     {L"abab", L"aabab", L"ababab", L"abxabab"},
     {L"abab_", L"aba"}},
};

class TemplateComponent : public testing::TestWithParam<ComponentCase> {};

std::string shown(const wchar_t* name) {
    std::string text;
    for (const wchar_t* c = name; *c != 0; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
    return text;
}

TEST_P(TemplateComponent, MatchesTheNamesItCanGive) {
    const ComponentCase& c = GetParam();
    const wchar_t* component = lastTemplateComponent(c.templateText);
    EXPECT_EQ(std::wstring(component), c.component);
    for (const wchar_t* name : c.matching) {
        EXPECT_TRUE(matchesTemplateComponent(component, name, std::wstring(name).size())) << shown(name);
    }
    for (const wchar_t* name : c.other) {
        EXPECT_FALSE(matchesTemplateComponent(component, name, std::wstring(name).size())) << shown(name);
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateComponent, testing::ValuesIn(kComponentCases), CaseName());

// A name as long as a component may be, against many wildcards: no back-tracking blow-up.
TEST(TemplateComponentMatch, ManyWildcardsStayFast) {
    std::wstring component;
    for (int i = 0; i < 100; ++i) component += L"{PID}a";
    component += L"b";
    const std::wstring name(255, L'a');
    EXPECT_FALSE(matchesTemplateComponent(component.c_str(), name.c_str(), name.size()));
    EXPECT_TRUE(matchesTemplateComponent(component.c_str(), (name + L"b").c_str(), name.size() + 1));
}
}  // namespace
