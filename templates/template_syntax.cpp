#include "templates/template_syntax.h"

bool readTemplatePiece(const wchar_t*& at, TemplatePiece& piece) {
    const wchar_t* c = at;
    if (*c == 0) return false;
    if (*c != L'{') {
        piece.kind = TemplatePieceKind::kLiteral;
        piece.text = c;
        while (*c != 0 && *c != L'{') ++c;
        piece.length = static_cast<size_t>(c - piece.text);
        at = c;
        return true;
    }
    piece.text = ++c;
    while (*c != 0 && *c != L'{' && *c != L'}') ++c;
    piece.length = static_cast<size_t>(c - piece.text);
    if (*c == L'}') {
        piece.kind = TemplatePieceKind::kName;
        ++c;
    } else {
        // The "{" that drops the name stays where it is: it opens the next one.
        piece.kind = TemplatePieceKind::kDroppedName;
    }
    at = c;
    return true;
}
