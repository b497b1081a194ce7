// Limits on the outside documents the server parses: stored model data and
// drug configurations (JSON) and the configuration file (XML). The parsers
// recurse once per level of nesting, so a document is measured by a flat
// scan before it reaches them; one that nests too deep or is too large is
// refused with a reason, never parsed.
#pragma once

#include <cstddef>
#include <string>

// Far above anything the server writes or expects: its own documents nest
// a handful of levels and take some tens of kilobytes.
constexpr int VESO_DOCUMENT_MAX_DEPTH = 100;
constexpr size_t VESO_DOCUMENT_MAX_BYTES = 4u << 20; // a stored document
constexpr size_t VESO_CONFIG_MAX_BYTES = 1u << 20;   // the configuration file

// 0 when text is at most maxBytes long and nests arrays and objects (JSON)
// or elements (XML) at most VESO_DOCUMENT_MAX_DEPTH deep; otherwise -1 with
// the reason in reason. Nothing else about the document is judged: that is
// the parser's part.
int checkVESOJSONLimits(const std::string& text, size_t maxBytes, std::string& reason);
int checkVESOXMLLimits(const std::string& text, size_t maxBytes, std::string& reason);
