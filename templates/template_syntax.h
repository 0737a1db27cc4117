#pragma once
// The syntax of a directory template, read in one place for the launcher's expansion, the check of its
// variables and the command's check of a template setting. "{" opens a variable name and a second "{"
// opens it afresh, dropping the unfinished one; "}" closes an open name, and outside a name it is a
// literal character; a name still open at the end is dropped. Every other character is literal.
// Platform-free.

#include <cstddef>

enum class TemplatePieceKind {
    kLiteral,      // characters taken as they are, "}" outside a name included
    kName,         // the name between "{" and "}", without the braces
    kDroppedName,  // what followed a "{" that a second "{" or the end left unclosed
};

struct TemplatePiece {
    TemplatePieceKind kind;
    const wchar_t* text;  // inside the template, not terminated
    size_t length;        // in units
};

// Reads the piece of the template at `at` and moves `at` past it. @return false at the template's end
// (`at` at its terminator); a literal piece runs up to the next "{" or the end.
bool readTemplatePiece(const wchar_t*& at, TemplatePiece& piece);

// The part of a template after its last "\" or "/" outside a variable name: the last component of the
// paths it expands to, as long as no variable's value holds a separator. Points into the template.
const wchar_t* lastTemplateComponent(const wchar_t* templateText);

// Whether the `length` units at `name` are a text the template piece sequence `component` can expand
// to when every variable stands for any text, itself included the empty one. Literal letters are
// compared without regard to ASCII case, as the file system compares names. Linear in each length.
bool matchesTemplateComponent(const wchar_t* component, const wchar_t* name, size_t length);
