#pragma once
// Unicode's simple upper-case mapping and simple case folding, as tables generated from one Unicode
// version (scripts/make-case-table.py names it): what the command compares names by, a superset of what
// any NTFS volume's upper-case table merges.

#include <cstddef>
#include <cstdint>

// Code points first, first + stride, ... up to last each map to themselves plus delta.
struct CaseRange {
    uint32_t first;
    uint32_t last;
    int32_t delta;
    uint32_t stride;
};

extern const CaseRange kSimpleUpperCase[];
extern const size_t kSimpleUpperCaseCount;
extern const CaseRange kSimpleCaseFolding[];
extern const size_t kSimpleCaseFoldingCount;

// @return what `table` maps `code` to, `code` itself when it maps nowhere.
char32_t mapCase(const CaseRange* table, size_t count, char32_t code);
