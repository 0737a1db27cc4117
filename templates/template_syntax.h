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
