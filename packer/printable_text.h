#pragma once
// Text as the command prints it. Names, paths and settings come from directories, containers and
// launchers that anyone may have made, and a terminal obeys the controls in them: an ESC or OSC sequence
// retitles or clears it, a CR writes over the line, a bidirectional control shows a name reordered.
// Platform-free, so that both commands print the same.

#include <string>

// `text` (UTF-8, perhaps malformed) with every character a terminal may act on escaped: C0 controls and
// DEL as "\x1b", C1 controls, the bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069) and surrogates as "\u202e", and each byte that belongs to no well-formed character as
// "\xff". Everything else stays as it is, "\" included, so that a Windows path reads as it was typed;
// the result holds nothing to escape, so escaping it again changes nothing.
std::string printableText(const std::string& text);
