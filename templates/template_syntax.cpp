#include "templates/template_syntax.h"

#include "base/wide_text.h"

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

const wchar_t* lastTemplateComponent(const wchar_t* templateText) {
    const wchar_t* component = templateText;
    TemplatePiece piece;
    for (const wchar_t* at = templateText; readTemplatePiece(at, piece);) {
        if (piece.kind != TemplatePieceKind::kLiteral) continue;
        for (size_t i = 0; i < piece.length; ++i) {
            if (piece.text[i] == L'\\' || piece.text[i] == L'/') component = piece.text + i + 1;
        }
    }
    return component;
}

// The wildcard match of file names (only "*", here a variable), with the usual single back-track: on a
// mismatch the name position after the last wildcard moves on by one and the pieces after it are
// tried again. A later wildcard makes the earlier one's choice final, which is what keeps it linear.
bool matchesTemplateComponent(const wchar_t* component, const wchar_t* name, size_t length) {
    const wchar_t* at = component;  // the piece after the literal being matched
    TemplatePiece literal = {TemplatePieceKind::kLiteral, nullptr, 0};
    size_t used = 0;  // units of `literal` matched
    size_t position = 0;
    const wchar_t* retryAt = nullptr;  // the pieces after the last wildcard
    size_t retryPosition = 0;
    for (;;) {
        if (used == literal.length) {
            TemplatePiece piece;
            if (readTemplatePiece(at, piece)) {
                if (piece.kind == TemplatePieceKind::kName) {
                    retryAt = at;
                    retryPosition = position;
                    literal.length = used = 0;
                } else if (piece.kind == TemplatePieceKind::kLiteral) {
                    literal = piece;
                    used = 0;
                }
                continue;
            }
            if (position == length) return true;
        } else if (position < length && asciiLower(name[position]) == asciiLower(literal.text[used])) {
            ++position;
            ++used;
            continue;
        }
        if (retryAt == nullptr || retryPosition == length) return false;
        at = retryAt;
        position = ++retryPosition;
        literal.length = used = 0;
    }
}
