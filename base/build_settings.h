#pragma once
// Settings fixed when a launcher is built; each launcher gets its own generated definitions.

extern const wchar_t extractionDirectoryTemplate[];
extern const wchar_t companyName[];
extern const wchar_t productName[];
extern const wchar_t versionText[];
