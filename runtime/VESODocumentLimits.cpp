// The flat scans behind the document limits. Each walks the text once,
// skipping what cannot open a level (JSON strings; XML comments, CDATA,
// processing instructions, declarations, quoted attribute values), and
// stops at the first level beyond the limit.
#include "VESODocumentLimits.h"

#include <cstring>

namespace {

int tooLarge(size_t size, size_t maxBytes, std::string& reason)
{
    reason = "document of " + std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) +
             " allowed";
    return -1;
}

int tooDeep(std::string& reason)
{
    reason = "document nested deeper than " + std::to_string(VESO_DOCUMENT_MAX_DEPTH) + " levels";
    return -1;
}

// The position just past the first occurrence of end at or after from, or
// the text's size when there is none.
size_t skipPast(const std::string& text, size_t from, const char* end)
{
    size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + std::strlen(end);
}

bool startsWith(const std::string& text, size_t at, const char* prefix)
{
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// The position just past the '>' that closes the tag opened at from, with
// quoted attribute values skipped; selfClosing tells whether it was "/>".
size_t skipTag(const std::string& text, size_t from, bool* selfClosing)
{
    char quote = 0;
    for (size_t i = from; i < text.size(); i++) {
        char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            *selfClosing = i > from && text[i - 1] == '/';
            return i + 1;
        }
    }
    *selfClosing = false;
    return text.size();
}

} // namespace

int checkVESOJSONLimits(const std::string& text, size_t maxBytes, std::string& reason)
{
    if (text.size() > maxBytes)
        return tooLarge(text.size(), maxBytes, reason);
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                i++; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > VESO_DOCUMENT_MAX_DEPTH)
                return tooDeep(reason);
        } else if ((c == ']' || c == '}') && depth > 0) {
            depth--;
        }
    }
    return 0;
}

int checkVESOXMLLimits(const std::string& text, size_t maxBytes, std::string& reason)
{
    if (text.size() > maxBytes)
        return tooLarge(text.size(), maxBytes, reason);
    int depth = 0;
    size_t i = text.find('<');
    while (i != std::string::npos && i < text.size()) {
        if (startsWith(text, i, "<!--")) {
            i = skipPast(text, i + 4, "-->");
        } else if (startsWith(text, i, "<![CDATA[")) {
            i = skipPast(text, i + 9, "]]>");
        } else if (startsWith(text, i, "<?")) {
            i = skipPast(text, i + 2, "?>");
        } else if (startsWith(text, i, "</")) {
            bool selfClosing;
            i = skipTag(text, i + 2, &selfClosing);
            if (depth > 0)
                depth--;
        } else {
            // A start tag, or a declaration such as a document type, which
            // opens no level.
            bool declaration = startsWith(text, i, "<!");
            bool selfClosing;
            i = skipTag(text, i + 1, &selfClosing);
            if (!declaration && !selfClosing && ++depth > VESO_DOCUMENT_MAX_DEPTH)
                return tooDeep(reason);
        }
        i = text.find('<', i);
    }
    return 0;
}
