#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/system_error.h"
#include "platform/system_info.h"
#include "platform/ui.h"

namespace trelvix::platform {

namespace {

// --- the tree ----------------------------------------------------------------

using Path = std::vector<std::u16string>;

struct Value {
    std::u16string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};

constexpr uint32_t kNoKey = 0xFFFFFFFFu;
constexpr uint32_t kRoot = 0;

struct Key {
    std::u16string name;
    uint32_t parent = kNoKey;
    std::vector<uint32_t> children;  // positions in Tree::keys, in the order made
    std::vector<Value> values;
};

// A subkey or a value by the key it belongs to and its name with ASCII
// letters folded.
struct NameSlot {
    uint32_t owner = kRoot;
    bool isValue = false;
    std::u16string folded;
    bool operator==(const NameSlot&) const = default;
};

// Not noexcept: the map then keeps each entry's hash beside it instead of
// working it out again for every entry it passes in a search.
struct NameSlotHash {
    size_t operator()(const NameSlot& slot) const {
        const size_t salt = static_cast<size_t>(slot.owner) * 2 + (slot.isValue ? 1 : 0);
        return std::hash<std::u16string>{}(slot.folded) ^ (salt * 0x9E3779B97F4A7C15ull);
    }
};

// A key tree kept flat, so that neither a deep nor a wide tree costs
// recursion or a walk through siblings: keys[0] is HKEY_LOCAL_MACHINE itself,
// a key names its subkeys by their positions in keys, and names finds a subkey
// (its position) or a value (its position in the key's values) by name. A
// removed key stays in keys, cleared and unreachable.
struct Tree {
    std::vector<Key> keys = std::vector<Key>(1);
    std::unordered_map<NameSlot, uint32_t, NameSlotHash> names;
};

constexpr size_t kMaxKeyNameUnits = 255;
constexpr size_t kMaxDepth = 512;
constexpr size_t kMaxValueNameUnits = 16383;
constexpr size_t kMaxValueBytes = 1u << 20;
constexpr size_t kMaxFileBytes = 8u << 20;
// Keys and values together; an 8 MiB file could otherwise name four million
// keys (two bytes each: "[k\a\a\a...]").
constexpr size_t kMaxNames = 1u << 17;
constexpr size_t kMaxHandles = 256;

char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

// True when the text holds no control characters and no unpaired surrogate,
// so that it can stand in the file as UTF-8 on one line.
bool PrintableUnits(const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c < 0x20 || c == 0x7F) return false;
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] >= 0xE000) return false;
            ++i;
        } else if (c >= 0xDC00 && c < 0xE000) {
            return false;
        }
    }
    return true;
}

bool ValidKeyName(const std::u16string& s) {
    return !s.empty() && s.size() <= kMaxKeyNameUnits && s.find(u'\\') == std::u16string::npos &&
           PrintableUnits(s);
}

bool ValidValueName(const std::u16string& s) {
    return s.size() <= kMaxValueNameUnits && PrintableUnits(s);
}

// Splits a backslash path into its names; empty names (leading, trailing or
// doubled separators) are skipped. False when a name cannot be stored or the
// path is more than kMaxDepth names deep.
bool SplitPath(const char16_t* text, Path* out) {
    out->clear();
    if (text == nullptr) return true;
    std::u16string part;
    for (const char16_t* p = text;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (!part.empty()) {
                if (!ValidKeyName(part) || out->size() == kMaxDepth) return false;
                out->push_back(part);
                part.clear();
            }
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    // A first name that the file would read as a hive or as a deletion.
    if (!out->empty()) {
        const std::u16string& first = out->front();
        std::u16string folded;
        for (char16_t c : first) folded += Fold(c);
        if (first[0] == u'-' || folded.rfind(u"hkey_", 0) == 0 || folded == u"hklm") return false;
    }
    return true;
}

NameSlot SlotOf(uint32_t owner, bool isValue, const std::u16string& name) {
    NameSlot slot{owner, isValue, name};
    for (auto& c : slot.folded) c = Fold(c);
    return slot;
}

uint32_t FindChild(const Tree& tree, uint32_t key, const std::u16string& name) {
    auto it = tree.names.find(SlotOf(key, false, name));
    return it == tree.names.end() ? kNoKey : it->second;
}

const Value* FindValue(const Tree& tree, uint32_t key, const std::u16string& name) {
    auto it = tree.names.find(SlotOf(key, true, name));
    return it == tree.names.end() ? nullptr : &tree.keys[key].values[it->second];
}

// The key at path, or kNoKey.
uint32_t Lookup(const Tree& tree, const Path& path) {
    uint32_t k = kRoot;
    for (size_t i = 0; i < path.size() && k != kNoKey; ++i) k = FindChild(tree, k, path[i]);
    return k;
}

uint32_t AddChild(Tree& tree, uint32_t parent, const std::u16string& name) {
    const auto child = static_cast<uint32_t>(tree.keys.size());
    tree.keys.push_back(Key{name, parent, {}, {}});
    tree.keys[parent].children.push_back(child);
    tree.names.emplace(SlotOf(parent, false, name), child);
    return child;
}

// The key at path, made with its parents when missing; kNoKey (and nothing
// made) when the keys it needs would not fit.
uint32_t EnsurePath(Tree& tree, const Path& path) {
    uint32_t k = kRoot;
    size_t found = 0;
    for (; found < path.size(); ++found) {
        const uint32_t child = FindChild(tree, k, path[found]);
        if (child == kNoKey) break;
        k = child;
    }
    if (tree.names.size() + (path.size() - found) > kMaxNames) return kNoKey;
    for (size_t i = found; i < path.size(); ++i) k = AddChild(tree, k, path[i]);
    return k;
}

// Removes the key with everything below it.
bool RemovePath(Tree& tree, const Path& path) {
    const uint32_t key = path.empty() ? kNoKey : Lookup(tree, path);
    if (key == kNoKey) return false;
    auto& siblings = tree.keys[tree.keys[key].parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), key));
    std::vector<uint32_t> pending{key};
    while (!pending.empty()) {
        const uint32_t k = pending.back();
        pending.pop_back();
        Key& gone = tree.keys[k];
        tree.names.erase(SlotOf(gone.parent, false, gone.name));
        for (const auto& v : gone.values) tree.names.erase(SlotOf(k, true, v.name));
        pending.insert(pending.end(), gone.children.begin(), gone.children.end());
        gone = Key{};
    }
    return true;
}

enum class SetResult : uint8_t { Added, Replaced, Full };

SetResult SetValue(Tree& tree, uint32_t key, const std::u16string& name, uint32_t type,
                   std::vector<uint8_t> data) {
    auto& values = tree.keys[key].values;
    NameSlot slot = SlotOf(key, true, name);
    auto found = tree.names.find(slot);
    if (found != tree.names.end()) {
        values[found->second].type = type;
        values[found->second].data = std::move(data);
        return SetResult::Replaced;
    }
    if (tree.names.size() >= kMaxNames) return SetResult::Full;
    tree.names.emplace(std::move(slot), static_cast<uint32_t>(values.size()));
    values.push_back(Value{name, type, std::move(data)});
    return SetResult::Added;
}

// Removes the key's values that pick chooses; the others keep their order.
template <typename Pick>
void RemoveValues(Tree& tree, uint32_t key, Pick pick) {
    auto& values = tree.keys[key].values;
    for (const auto& v : values) tree.names.erase(SlotOf(key, true, v.name));
    std::erase_if(values, pick);
    for (size_t i = 0; i < values.size(); ++i)
        tree.names.emplace(SlotOf(key, true, values[i].name), static_cast<uint32_t>(i));
}

// --- value bytes -------------------------------------------------------------

std::vector<uint8_t> Utf16Bytes(const std::u16string& s, bool terminate) {
    std::vector<uint8_t> out;
    out.reserve((s.size() + 1) * 2);
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminate) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

std::u16string UnitsOf(const std::vector<uint8_t>& data) {
    std::u16string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        out += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    return out;
}

std::vector<uint8_t> DwordBytes(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

uint32_t DwordOf(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
           (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

bool IsTextType(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The text of a string value (the first string of a multi-string): its units
// up to the first terminator or the end of the data.
bool ValueText(const Value& v, std::u16string* text) {
    if (!IsTextType(v.type)) return false;
    std::u16string units = UnitsOf(v.data);
    size_t end = units.find(u'\0');
    *text = end == std::u16string::npos ? units : units.substr(0, end);
    return true;
}

// The string a REG_SZ value holds when the quoted form gives its bytes back.
bool QuotableString(const std::vector<uint8_t>& data, std::u16string* text) {
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string units = UnitsOf(data);
    if (units.back() != 0) return false;
    units.pop_back();
    if (units.find(u'\0') != std::u16string::npos || !PrintableUnits(units)) return false;
    *text = units;
    return true;
}

// The strings of a REG_MULTI_SZ value when multi:"a","b" gives its bytes back.
bool QuotableMulti(const std::vector<uint8_t>& data, std::vector<std::u16string>* list) {
    list->clear();
    if (data.size() < 2 || data.size() % 2 != 0) return false;
    std::u16string units = UnitsOf(data);
    if (units.back() != 0) return false;
    if (units.size() == 1) return true;
    if (units.size() < 3 || units[units.size() - 2] != 0) return false;
    std::u16string current;
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        if (units[i] == 0) {
            if (current.empty() || !PrintableUnits(current)) return false;
            list->push_back(current);
            current.clear();
        } else {
            current += units[i];
        }
    }
    return true;
}

// --- the file's text ---------------------------------------------------------

void AppendQuoted(std::string& out, const std::u16string& text) {
    out += '"';
    for (char c : ToUtf8(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& data) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            if (i % 24 == 0) out += "\\\n  ";
        }
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
}

void AppendValue(std::string& out, const Value& v) {
    if (v.name.empty())
        out += '@';
    else
        AppendQuoted(out, v.name);
    out += '=';
    std::u16string text;
    std::vector<std::u16string> list;
    char prefix[24];
    if (v.type == REG_DWORD && v.data.size() == 4) {
        std::snprintf(prefix, sizeof prefix, "dword:%08x", DwordOf(v.data));
        out += prefix;
    } else if (v.type == REG_SZ && QuotableString(v.data, &text)) {
        AppendQuoted(out, text);
    } else if (v.type == REG_MULTI_SZ && QuotableMulti(v.data, &list)) {
        out += "multi:";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out += ',';
            AppendQuoted(out, list[i]);
        }
    } else {
        if (v.type == REG_BINARY)
            out += "hex:";
        else {
            std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
            out += prefix;
        }
        AppendHexBytes(out, v.data);
    }
    out += '\n';
}

// The comment lines that every file the program writes starts with. Reading
// them loses nothing: the next write puts them back.
constexpr const char* kOwnComments[] = {
    "; Trelvix settings and serial port mappings (keys under HKEY_LOCAL_MACHINE).",
    "; Delete this file to reset every setting.",
};

// Every key that has values or no subkeys gets a section, parents before
// their subkeys; keys that only lead to others are implied by their subkeys'
// sections. The walk keeps its own stack, however deep the tree.
std::string Serialize(const Tree& tree) {
    std::string out = "REGEDIT4\n";
    for (const char* comment : kOwnComments) {
        out += comment;
        out += '\n';
    }
    out += '\n';
    struct Step {
        uint32_t key;
        size_t next;        // the next of its subkeys to write
        size_t pathLength;  // the length of its path in path
    };
    std::vector<Step> stack{{kRoot, 0, 0}};
    std::string path;
    while (!stack.empty()) {
        Step& step = stack.back();
        const Key& parent = tree.keys[step.key];
        if (step.next == parent.children.size()) {
            stack.pop_back();
            continue;
        }
        const uint32_t child = parent.children[step.next++];
        path.resize(step.pathLength);
        if (!path.empty()) path += '\\';
        path += ToUtf8(tree.keys[child].name);
        const Key& key = tree.keys[child];
        if (!key.values.empty() || key.children.empty()) {
            out += '[';
            out += path;
            out += "]\n";
            for (const auto& v : key.values) AppendValue(out, v);
            out += '\n';
        }
        stack.push_back(Step{child, 0, path.size()});
    }
    return out;
}

std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool StartsWithNoCase(const std::string& s, size_t pos, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (pos > s.size() || s.size() - pos < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

void SkipBlanks(const std::string& s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
}

// A quoted text at s[pos] with \\ and \" escapes; a backslash before any other
// character stands for itself.
bool ParseQuoted(const std::string& s, size_t& pos, std::u16string* out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    std::string raw;
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            *out = FromUtf8(raw);
            return true;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) ++pos;
        raw += s[pos];
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHexNumber(const std::string& s, size_t& pos, uint32_t* value) {
    size_t start = pos;
    uint32_t v = 0;
    while (pos < s.size() && HexDigit(s[pos]) >= 0 && pos - start < 8) {
        v = (v << 4) | static_cast<uint32_t>(HexDigit(s[pos]));
        ++pos;
    }
    if (pos == start || (pos < s.size() && HexDigit(s[pos]) >= 0)) return false;
    *value = v;
    return true;
}

bool AtEnd(const std::string& s, size_t pos) {
    SkipBlanks(s, pos);
    return pos == s.size();
}

bool ParseHexBytes(const std::string& s, size_t pos, std::vector<uint8_t>* out) {
    out->clear();
    SkipBlanks(s, pos);
    while (pos < s.size()) {
        int hi = HexDigit(s[pos]);
        if (hi < 0) return false;
        ++pos;
        int value = hi;
        if (pos < s.size() && HexDigit(s[pos]) >= 0) value = (hi << 4) | HexDigit(s[pos++]);
        out->push_back(static_cast<uint8_t>(value));
        SkipBlanks(s, pos);
        if (pos == s.size()) break;
        if (s[pos] != ',') return false;
        ++pos;
        SkipBlanks(s, pos);  // a trailing comma is accepted
    }
    return true;
}

// The data part of a value line, from pos to the end of the line.
bool ParseData(const std::string& s, size_t pos, Value* v) {
    SkipBlanks(s, pos);
    if (pos < s.size() && s[pos] == '"') {
        std::u16string text;
        if (!ParseQuoted(s, pos, &text) || !AtEnd(s, pos)) return false;
        v->type = REG_SZ;
        v->data = Utf16Bytes(text, true);
        return true;
    }
    if (StartsWithNoCase(s, pos, "dword:")) {
        pos += 6;
        uint32_t value;
        if (!ParseHexNumber(s, pos, &value) || !AtEnd(s, pos)) return false;
        v->type = REG_DWORD;
        v->data = DwordBytes(value);
        return true;
    }
    if (StartsWithNoCase(s, pos, "hex:")) {
        v->type = REG_BINARY;
        return ParseHexBytes(s, pos + 4, &v->data);
    }
    if (StartsWithNoCase(s, pos, "hex(")) {
        pos += 4;
        uint32_t type;
        if (!ParseHexNumber(s, pos, &type) || pos + 1 >= s.size() || s[pos] != ')' ||
            s[pos + 1] != ':')
            return false;
        v->type = type;
        return ParseHexBytes(s, pos + 2, &v->data);
    }
    if (StartsWithNoCase(s, pos, "multi:")) {
        pos += 6;
        std::vector<std::u16string> list;
        SkipBlanks(s, pos);
        while (pos < s.size()) {
            std::u16string text;
            if (!ParseQuoted(s, pos, &text)) return false;
            list.push_back(text);
            SkipBlanks(s, pos);
            if (pos == s.size()) break;
            if (s[pos] != ',') return false;
            ++pos;
            SkipBlanks(s, pos);
        }
        v->type = REG_MULTI_SZ;
        v->data = MultiStringBytes(list);
        return true;
    }
    return false;
}

// The key path a section names; false for sections that name no key here
// (another hive, the hive itself, a deletion, a name that cannot be stored).
bool ParseSection(const std::string& inner, Path* path) {
    std::string p = inner;
    if (StartsWithNoCase(p, 0, "hkey_local_machine\\"))
        p = p.substr(19);
    else if (StartsWithNoCase(p, 0, "hklm\\"))
        p = p.substr(5);
    if (p.empty() || p[0] == '-') return false;
    std::u16string wide = FromUtf8(p);
    return SplitPath(wide.c_str(), path) && !path->empty();
}

// True when text is well-formed UTF-8: every lead byte followed by the
// continuation bytes it calls for, no overlong form, no surrogate, nothing
// above U+10FFFF. A file in another encoding (Latin-1 "Empf\xe4nger") or with
// an overlong form (C1 9C for a backslash) must not read as other names.
bool ValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;   // overlong below U+0800
            if (b == 0xED) high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;   // overlong below U+10000
            if (b == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < length || p[i + 1] < low || p[i + 1] > high) return false;
        for (size_t k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Whole: everything the text holds is in the tree, so writing the tree back
// loses nothing. Lossy: some lines could not be taken in (a typing error, a
// comment, another hive, a name too long or a key too deep, a value given
// twice). Damaged: not a registry file at all.
enum class ParseResult : uint8_t { Whole, Lossy, Damaged };

// Reads the file's text into tree. Damaged when the text has no header, NUL
// bytes or bytes that are not UTF-8; single bad lines are skipped. A file with
// nothing but blank lines is an empty registry.
ParseResult ParseFile(const std::string& text, Tree* tree) {
    *tree = Tree{};
    if (text.find('\0') != std::string::npos || !ValidUtf8(text)) return ParseResult::Damaged;
    size_t start = 0;
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        start = 3;
    // Room for a key or a value on every line, so that the index is not
    // rebuilt while it grows.
    const auto lineCount = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    tree->names.reserve(2 * std::min(lineCount, kMaxNames));
    tree->keys.reserve(std::min(lineCount, kMaxNames) + 1);
    std::string_view rest(text);
    rest.remove_prefix(start);
    // The next line without its blanks at either end; false after the last.
    bool more = true;
    auto nextLine = [&](std::string_view* out) {
        if (!more) return false;
        const size_t end = rest.find('\n');
        more = end != std::string_view::npos;
        *out = Trim(rest.substr(0, end));
        if (more) rest.remove_prefix(end + 1);
        return true;
    };
    bool header = false;
    bool blank = true;
    bool lost = false;
    uint32_t section = kNoKey;
    std::string line;
    for (std::string_view view; nextLine(&view);) {
        if (view.empty()) continue;
        line.assign(view);
        blank = false;
        if (!header) {
            if (line != "REGEDIT4" && line != "Windows Registry Editor Version 5.00")
                return ParseResult::Damaged;
            header = true;
            continue;
        }
        if (line[0] == ';') {
            if (std::find(std::begin(kOwnComments), std::end(kOwnComments), line) ==
                std::end(kOwnComments))
                lost = true;
            continue;
        }
        if (line[0] == '[') {
            Path path;
            section = line.back() == ']' && ParseSection(line.substr(1, line.size() - 2), &path)
                          ? EnsurePath(*tree, path)
                          : kNoKey;
            if (section == kNoKey) lost = true;
            continue;
        }
        Value v;
        size_t pos = 0;
        bool named = true;
        if (line[0] == '@')
            pos = 1;
        else
            named = ParseQuoted(line, pos, &v.name);
        SkipBlanks(line, pos);
        if (!named || pos >= line.size() || line[pos] != '=') {
            lost = true;
            continue;
        }
        ++pos;
        size_t dataStart = pos;
        SkipBlanks(line, dataStart);
        if (StartsWithNoCase(line, dataStart, "hex")) {
            // Hex data may go on over lines that end in a backslash.
            while (!line.empty() && line.back() == '\\' && nextLine(&view)) {
                line.pop_back();
                line += view;
            }
        }
        if (section == kNoKey || !ValidValueName(v.name) || !ParseData(line, pos, &v) ||
            v.data.size() > kMaxValueBytes) {
            lost = true;
            continue;
        }
        // A second value of the same name replaces the first, which is lost.
        if (SetValue(*tree, section, v.name, v.type, std::move(v.data)) != SetResult::Added)
            lost = true;
    }
    // An empty file is an empty registry, not a damaged one.
    if (!header && !blank) return ParseResult::Damaged;
    return lost ? ParseResult::Lossy : ParseResult::Whole;
}

// --- the file ------------------------------------------------------------------

// Missing: no file yet. Ok: read whole. Lossy: read, but a rewrite would drop
// lines the program could not take in. Damaged: not a registry file, read as
// empty. Unreadable: not a regular file, or no permission. Link: a symbolic
// link, which is never followed. The last two are never written.
enum class FileStatus : uint8_t { Missing, Ok, Lossy, Damaged, Unreadable, Link };

// What this process last said on standard error, so that a file read again
// and again is reported once.
std::string gLastWarning;

void Warn(const std::string& path, const std::string& what) {
    std::string text = "trelvix: " + path + ": " + what + "\n";
    if (text == gLastWarning) return;
    gLastWarning = text;
    std::fputs(text.c_str(), stderr);
}

FileStatus Refuse(const std::string& path, FileStatus status, const std::string& why) {
    Warn(path, why + ": settings are neither read from it nor saved to it");
    return status;
}

FileStatus CannotRead(const std::string& path, int code) {
    return Refuse(path, FileStatus::Unreadable,
                  "cannot be read (" + SystemMessageText(static_cast<uint32_t>(code)) + ")");
}

// The type is checked before the file is opened (a FIFO would block the open,
// a device could be disturbed by it) and again on what was opened.
FileStatus LoadFile(const std::string& path, Tree* tree, mode_t* mode) {
    *tree = Tree{};
    if (path.empty()) return FileStatus::Missing;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileStatus::Missing : CannotRead(path, errno);
    const char* const kLink = "is a symbolic link, which is not followed";
    const char* const kNotRegular = "is not a regular file";
    if (S_ISLNK(st.st_mode)) return Refuse(path, FileStatus::Link, kLink);
    if (!S_ISREG(st.st_mode)) return Refuse(path, FileStatus::Unreadable, kNotRegular);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return FileStatus::Missing;
        if (errno == ELOOP) return Refuse(path, FileStatus::Link, kLink);
        return CannotRead(path, errno);
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(path, FileStatus::Unreadable, kNotRegular);
    }
    if (mode != nullptr) *mode = st.st_mode & 0777;
    if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return FileStatus::Damaged;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            return CannotRead(path, code);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes) {
            ::close(fd);
            return FileStatus::Damaged;
        }
    }
    ::close(fd);
    switch (ParseFile(text, tree)) {
        case ParseResult::Whole:
            return FileStatus::Ok;
        case ParseResult::Lossy:
            return FileStatus::Lossy;
        case ParseResult::Damaged:
            break;
    }
    *tree = Tree{};
    return FileStatus::Damaged;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ParentDir(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void MakeDirs(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') ::mkdir(dir.substr(0, pos).c_str(), 0700);
    }
}

struct FileSignature {
    bool present = false;
    mode_t mode = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {}, ctime = {};
};

// What the path itself is (a symbolic link is not followed).
FileSignature SignatureOf(const std::string& path) {
    FileSignature sig;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return sig;
    sig.present = true;
    sig.mode = st.st_mode;
    sig.dev = st.st_dev;
    sig.ino = st.st_ino;
    sig.size = st.st_size;
    sig.mtime = st.st_mtim;
    sig.ctime = st.st_ctim;
    return sig;
}

bool SameSignature(const FileSignature& a, const FileSignature& b) {
    if (a.present != b.present) return false;
    if (!a.present) return true;
    return a.mode == b.mode && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
           a.ctime.tv_sec == b.ctime.tv_sec && a.ctime.tv_nsec == b.ctime.tv_nsec;
}

// Opens (making it if needed) the writers' lock file; a symbolic link or
// anything but a regular file there is refused.
int OpenLockFile(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP)
            Warn(lockPath, "is a symbolic link, which is not followed: settings are not saved");
        errno = code;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Warn(lockPath, "is not a regular file: settings are not saved");
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Keeps the file as it is now under a second name, <file>.bad, which the
// rename of the new file then leaves holding the old bytes. An older .bad
// copy is replaced; a symbolic link or anything but a regular file there is
// refused, and then nothing may be written.
bool KeepBadCopy(const std::string& path) {
    const std::string bad = path + ".bad";
    struct stat st;
    if (::lstat(bad.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            const bool link = S_ISLNK(st.st_mode);
            Warn(bad, std::string(link ? "is a symbolic link, which is not followed"
                                       : "is not a regular file") +
                          ": the settings file it would keep is left as it is and "
                          "settings are not saved");
            errno = link ? ELOOP : EACCES;
            return false;
        }
        if (::unlink(bad.c_str()) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return ::link(path.c_str(), bad.c_str()) == 0;
}

// A save writes the new file under <file>.tmp-XXXXXX (six letters or digits)
// and renames it over the file. A process killed before the rename leaves
// that file behind.
constexpr const char* kTempInfix = ".tmp-";
constexpr size_t kTempSuffixLength = 6;

std::string LastPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsTempName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTempSuffixLength || name.compare(0, prefix.size(), prefix))
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

// Removes the temporary files of saves that never finished. Call only while
// holding the writers' lock: a writer makes its temporary file only while it
// holds the lock, and a killed process's lock goes with it, so every such
// file found then belongs to no live save. Only regular files of that exact
// name pattern are removed.
void RemoveLeftoverTemps(const std::string& path) {
    const std::string prefix = LastPart(path) + kTempInfix;
    const int dirFd = ::open(ParentDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> leftovers;
    while (struct dirent* entry = ::readdir(dir)) {
        if (!IsTempName(entry->d_name, prefix)) continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            leftovers.emplace_back(entry->d_name);
    }
    for (const std::string& name : leftovers) ::unlinkat(dirFd, name.c_str(), 0);
    ::closedir(dir);  // closes dirFd
}

// The same at a read, which takes no lock: done only when the lock is free at
// once (a save running now is left alone) and its file is there already.
void RemoveLeftoverTempsIfIdle(const std::string& path) {
    const int lockFd =
        ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (lockFd < 0) return;
    struct stat st;
    if (::fstat(lockFd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0)
        RemoveLeftoverTemps(path);
    ::close(lockFd);
}

// Says once, on standard error and (when a window shows notices) in the
// window, that a file the program could not read whole was replaced, where
// its copy is, and what became of the settings.
void TellReplaced(const std::string& path, bool damaged) {
    const std::string bad = path + ".bad";
    const std::string text =
        damaged
            ? "The settings file " + path + " was damaged and could not be read. It is kept as " +
                  bad + ", and the settings are reset to their defaults."
            : "The settings file " + path +
                  " held lines that could not be read. The file as it was is kept as " + bad +
                  "; the settings that could be read are kept.";
    std::fputs(("trelvix: " + text + "\n").c_str(), stderr);
    if (ViewAttached())
        PostNoticeBox(FromUtf8(text).c_str(), u"Settings File", MB_OK | MB_ICONEXCLAMATION);
}

// --- module state ----------------------------------------------------------------

std::mutex gStoreLock;
RegistryBacking gBacking = RegistryBacking::File;
Tree gMemoryTree;

struct FileCache {
    bool valid = false;
    std::string path;
    FileSignature signature;
    FileStatus status = FileStatus::Missing;
    Tree tree;
};
FileCache gFileCache;

bool gDeviceRootChosen = false;
std::string gDeviceRoot;
std::vector<Key> gDeviceKeys;  // name and values; their other fields are unused

uint64_t gGeneration = 1;
uint64_t gViewGeneration = 0;
Tree gView;

// Where the last RegistryEnumKey found its subkey, so that a walk that asks
// for 0, 1, 2, ... goes on from there instead of counting from the start.
struct EnumCursor {
    uint64_t generation = 0;
    uint32_t key = kNoKey;
    size_t cap = 0;
    uint32_t index = 0;
    size_t position = 0;
};
EnumCursor gEnumCursor;

struct HandleSlot {
    bool used = false;
    Path path;
};
HandleSlot gHandles[kMaxHandles];

bool Fail(int code) {
    SetLastError(static_cast<uint32_t>(code));
    return false;
}

void RefreshFile() {
    std::string path = RegistryFilePath();
    // The first read of a file in this process clears what killed saves left.
    if (!path.empty() && (!gFileCache.valid || gFileCache.path != path))
        RemoveLeftoverTempsIfIdle(path);
    FileSignature sig = SignatureOf(path);
    if (gFileCache.valid && gFileCache.path == path && SameSignature(gFileCache.signature, sig))
        return;
    gFileCache.valid = true;
    gFileCache.path = path;
    gFileCache.signature = sig;
    gFileCache.status = LoadFile(path, &gFileCache.tree, nullptr);
    ++gGeneration;
}

const Tree& Base() {
    if (gBacking == RegistryBacking::Memory) return gMemoryTree;
    RefreshFile();
    return gFileCache.tree;
}

// The stored tree with the devices' keys laid over "Drivers\BuiltIn": device
// keys first, merged with a stored key of the same name (the stored values
// win), then the remaining stored keys.
const Tree& View() {
    const Tree& base = Base();
    if (gDeviceKeys.empty()) return base;
    if (gViewGeneration == gGeneration) return gView;
    gView = base;
    gViewGeneration = gGeneration;
    const uint32_t builtIn = EnsurePath(gView, Path{u"Drivers", u"BuiltIn"});
    if (builtIn == kNoKey) return gView;  // a full store shows no devices
    std::vector<uint32_t> order;
    for (const auto& device : gDeviceKeys) {
        uint32_t key = EnsurePath(gView, Path{u"Drivers", u"BuiltIn", device.name});
        if (key == kNoKey) continue;
        for (const auto& v : device.values)
            if (FindValue(gView, key, v.name) == nullptr)
                SetValue(gView, key, v.name, v.type, v.data);
        order.push_back(key);
    }
    for (uint32_t child : gView.keys[builtIn].children)
        if (std::find(order.begin(), order.end(), child) == order.end()) order.push_back(child);
    gView.keys[builtIn].children = std::move(order);
    return gView;
}

enum class Apply : uint8_t { Fail, Unchanged, Changed };
using Mutation = std::function<Apply(Tree&)>;

// Re-reads the file under the writers' lock, applies the change and replaces
// the file: temporary file in the same folder, fsync, rename. The old file
// stays whole until the rename, whatever fails before it. A file that held
// anything the new one would not (a damaged file, lines that could not be
// taken in) is first kept as <file>.bad.
bool WriteFile(const Mutation& change) {
    const std::string path = RegistryFilePath();
    if (path.empty()) return Fail(EINVAL);
    MakeDirs(ParentDir(path));
    const int lockFd = OpenLockFile(path + ".lock");
    if (lockFd < 0) return Fail(errno);
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int code = errno;
            ::close(lockFd);
            return Fail(code);
        }
    }
    auto finish = [&](bool ok, int code) {
        ::close(lockFd);  // releases the lock
        return ok ? true : Fail(code);
    };

    Tree tree;
    mode_t mode = 0600;  // a new file is private; an existing one keeps its mode
    FileStatus status = LoadFile(path, &tree, &mode);
    // Never replace what could not be read (what it holds would be lost), nor
    // a symbolic link (it would write wherever the link points).
    if (status == FileStatus::Unreadable) return finish(false, EACCES);
    if (status == FileStatus::Link) return finish(false, ELOOP);
    Apply applied = change(tree);
    if (applied == Apply::Fail) return finish(false, GetLastError());
    if (applied == Apply::Unchanged) return finish(true, 0);

    const std::string text = Serialize(tree);
    // A longer file would read as damaged next time.
    if (text.size() > kMaxFileBytes) return finish(false, EFBIG);
    RemoveLeftoverTemps(path);
    std::string tempPath = path + kTempInfix + std::string(kTempSuffixLength, 'X');
    int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return finish(false, errno);
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    int code = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && (status == FileStatus::Damaged || status == FileStatus::Lossy) &&
        !KeepBadCopy(path)) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(tempPath.c_str(), path.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        return finish(false, code);
    }
    int dirFd = ::open(ParentDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    if (status == FileStatus::Damaged || status == FileStatus::Lossy)
        TellReplaced(path, status == FileStatus::Damaged);
    gFileCache.valid = true;
    gFileCache.path = path;
    gFileCache.signature = SignatureOf(path);
    gFileCache.status = FileStatus::Ok;
    gFileCache.tree = std::move(tree);
    ++gGeneration;
    return finish(true, 0);
}

bool Mutate(const Mutation& change) {
    if (gBacking == RegistryBacking::Memory) {
        Apply applied = change(gMemoryTree);
        if (applied == Apply::Fail) return false;
        if (applied == Apply::Changed) ++gGeneration;
        return true;
    }
    return WriteFile(change);
}

bool HandlePath(HKEY key, Path* out) {
    if (key == HKEY_LOCAL_MACHINE) {
        out->clear();
        return true;
    }
    uint32_t v = static_cast<uint32_t>(key);
    if (v == 0 || v > kMaxHandles || !gHandles[v - 1].used) return false;
    *out = gHandles[v - 1].path;
    return true;
}

HKEY NewHandle(const Path& path) {
    for (size_t i = 0; i < kMaxHandles; ++i) {
        if (!gHandles[i].used) {
            gHandles[i].used = true;
            gHandles[i].path = path;
            return static_cast<HKEY>(i + 1);
        }
    }
    return HKEY::Invalid;
}

// --- devices found in sysfs --------------------------------------------------------
//
// Serial devices: USB serial adapters (ttyUSB*), CDC-ACM devices (ttyACM*, most
// USB GPS receivers), bound Bluetooth serial ports (rfcomm*), and on-board
// UARTs (ttyS*, ttyAMA*, ttymxc* and the like) that have real hardware behind
// them. A UART counts as real when its sysfs entry has a `device` link and
// either its `type` attribute reads other than 0 (0 is "no UART found"), or,
// where `type` cannot be read, the device is not the serial8250 platform
// device that holds the placeholder ports ttyS4..ttyS31 on a PC. Virtual
// terminals, pseudo-terminals and consoles have no `device` link and never
// count. Kernel GNSS devices (/dev/gnss*) count too; their `type` attribute
// names the protocol the receiver speaks (NMEA, SiRF, UBX, MTK).
//
// Each device has a stable id that the COM number is remembered under: for a
// USB device "usb-VID:PID-SERIAL" (or "usb-path-<its place on the bus>" when it
// has no serial number) plus the interface and port number, for other devices
// their sysfs path, for rfcomm the port's name. The id starts with "tty:" or
// "gnss:". New devices take the lowest free number from COM1 to COM9, then COM0.

enum class DeviceKind : int { Gnss = 0, Acm = 1, Usb = 2, Rfcomm = 3, Uart = 4 };

struct FoundDevice {
    DeviceKind kind;
    std::string name;  // ttyUSB0
    std::u16string id;
    std::u16string friendlyName;
    std::u16string devicePath;
    std::u16string protocol;
    bool overridden = false;  // a stored key of its name sets its Index
    int64_t index = -1;
};

constexpr size_t kMaxDevices = 64;
// "COM9: " takes 6 of the 64 units of a list entry, the terminator one more.
constexpr size_t kFriendlyNameUnits = 57;

std::string ReadAttribute(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buffer[256];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::string();
    std::string s(buffer, static_cast<size_t>(n));
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.emplace_back(e->d_name);
    }
    ::closedir(d);
    return out;
}

bool NameWithNumber(const std::string& name, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) return false;
    for (size_t i = n; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// sysfs text (UTF-8) as a one-line UTF-16 text.
std::u16string CleanText(const std::string& text) {
    std::u16string out = FromUtf8(text);
    for (auto& c : out)
        if (c < 0x20 || c == 0x7F) c = u' ';
    size_t b = 0, e = out.size();
    while (b < e && out[b] == u' ') ++b;
    while (e > b && out[e - 1] == u' ') --e;
    return out.substr(b, e - b);
}

// Cut to at most units code units, never between the halves of a surrogate pair.
std::u16string CutText(const std::u16string& text, size_t units) {
    if (text.size() <= units) return text;
    size_t n = units;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) --n;
    return text.substr(0, n);
}

std::u16string TrimEnd(std::u16string text) {
    while (!text.empty() && text.back() == u' ') text.pop_back();
    return text;
}

bool StartsWithFolded(const std::u16string& text, const std::u16string& prefix) {
    if (prefix.size() > text.size()) return false;
    return SameName(text.substr(0, prefix.size()), prefix);
}

struct UsbInfo {
    bool found = false;
    std::string dir;
    std::string vendor, product, serial;
    std::u16string description;  // "Prolific USB-Serial Controller"
    std::string interfaceNumber;
};

// The USB device (the folder with idVendor) above a device's sysfs folder.
UsbInfo FindUsb(const std::string& deviceDir, const std::string& devicesDir) {
    UsbInfo usb;
    std::string dir = deviceDir;
    for (int level = 0; level < 6; ++level) {
        if (dir.size() <= devicesDir.size() || dir.compare(0, devicesDir.size(), devicesDir) != 0)
            break;
        if (usb.interfaceNumber.empty() && Exists(dir + "/bInterfaceNumber"))
            usb.interfaceNumber = ReadAttribute(dir + "/bInterfaceNumber");
        if (Exists(dir + "/idVendor")) {
            usb.found = true;
            usb.dir = dir;
            usb.vendor = ReadAttribute(dir + "/idVendor");
            usb.product = ReadAttribute(dir + "/idProduct");
            usb.serial = ReadAttribute(dir + "/serial");
            std::u16string product = CleanText(ReadAttribute(dir + "/product"));
            std::u16string maker = CleanText(ReadAttribute(dir + "/manufacturer"));
            // The maker's first word ("Prolific" of "Prolific Technology Inc."),
            // left out when the product name starts with it already.
            size_t space = maker.find(u' ');
            if (space != std::u16string::npos) maker.resize(space);
            while (!maker.empty() && (maker.back() == u',' || maker.back() == u'.'))
                maker.pop_back();
            if (product.empty())
                usb.description = maker;
            else if (maker.empty() || StartsWithFolded(product, maker))
                usb.description = product;
            else
                usb.description = maker + u" " + product;
            break;
        }
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos) break;
        dir.resize(slash);
    }
    return usb;
}

std::u16string Widen(const std::string& ascii) {
    return FromUtf8(ascii);
}

void Describe(FoundDevice& d, const std::string& deviceDir, const std::string& devicesDir,
              const std::string& gnssType) {
    UsbInfo usb;
    if (!deviceDir.empty()) usb = FindUsb(deviceDir, devicesDir);
    const char* kind = d.kind == DeviceKind::Gnss ? "gnss:" : "tty:";

    std::u16string description = usb.description;
    if (d.kind == DeviceKind::Gnss) {
        d.protocol = CleanText(gnssType);
        if (description.empty())
            description = d.protocol.empty() ? u"GNSS receiver" : d.protocol + u" GNSS receiver";
        else if (!d.protocol.empty())
            description += u", " + d.protocol;
    } else if (description.empty()) {
        switch (d.kind) {
            case DeviceKind::Acm:
                description = u"USB modem";
                break;
            case DeviceKind::Usb:
                description = u"USB serial adapter";
                break;
            case DeviceKind::Rfcomm:
                description = u"Bluetooth serial port";
                break;
            default:
                description = u"Serial port";
                break;
        }
    }
    d.devicePath = Widen("/dev/" + d.name);
    std::u16string tail = u" (" + d.devicePath + u")";
    if (tail.size() < kFriendlyNameUnits) {
        const size_t room = kFriendlyNameUnits - tail.size();
        std::u16string cut = CutText(description, room);
        // A cut inside a word goes back to the word's start, unless that
        // leaves less than half the room.
        if (cut.size() < description.size() && description[cut.size()] != u' ') {
            size_t space = cut.rfind(u' ');
            if (space != std::u16string::npos && space >= room / 2) cut.resize(space);
        }
        d.friendlyName = TrimEnd(cut) + tail;
    } else {
        d.friendlyName = CutText(description + tail, kFriendlyNameUnits);
    }

    std::string id;
    if (usb.found) {
        if (!usb.serial.empty())
            id = "usb-" + usb.vendor + ":" + usb.product + "-" + usb.serial;
        else
            id = "usb-path-" + usb.dir.substr(devicesDir.size());
        if (!usb.interfaceNumber.empty()) id += "-if" + usb.interfaceNumber;
        std::string port = ReadAttribute(deviceDir + "/port_number");
        if (!port.empty()) id += "-port" + port;
    } else if (d.kind == DeviceKind::Rfcomm || deviceDir.empty()) {
        id = d.name;
    } else {
        id = "path-" + deviceDir.substr(devicesDir.size()) + "-" + d.name;
    }
    d.id = Widen(kind + id);
    for (auto& c : d.id)
        if (c < 0x20 || c == 0x7F) c = u'_';
}

int64_t NameNumber(const std::string& name) {
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    if (i == name.size() || name.size() - i > 9) return -1;
    return std::strtoll(name.c_str() + i, nullptr, 10);
}

std::vector<FoundDevice> ScanSysfs(const std::string& root) {
    std::vector<FoundDevice> found;
    const std::string realRoot = RealPath(root);
    if (realRoot.empty()) return found;
    const std::string devicesDir = realRoot + "/devices/";

    for (const auto& name : ListDir(root + "/class/tty")) {
        FoundDevice d;
        if (NameWithNumber(name, "ttyUSB"))
            d.kind = DeviceKind::Usb;
        else if (NameWithNumber(name, "ttyACM"))
            d.kind = DeviceKind::Acm;
        else if (NameWithNumber(name, "rfcomm"))
            d.kind = DeviceKind::Rfcomm;
        else
            d.kind = DeviceKind::Uart;
        const std::string entry = root + "/class/tty/" + name;
        const std::string deviceDir = RealPath(entry + "/device");
        if (d.kind == DeviceKind::Uart) {
            if (deviceDir.empty()) continue;
            const std::string type = ReadAttribute(entry + "/type");
            if (type == "0") continue;
            if (type.empty() && BaseName(deviceDir) == "serial8250") continue;
        }
        d.name = name;
        Describe(d, deviceDir, devicesDir, std::string());
        found.push_back(std::move(d));
    }
    for (const auto& name : ListDir(root + "/class/gnss")) {
        if (!NameWithNumber(name, "gnss")) continue;
        FoundDevice d;
        d.kind = DeviceKind::Gnss;
        d.name = name;
        const std::string entry = root + "/class/gnss/" + name;
        Describe(d, RealPath(entry + "/device"), devicesDir, ReadAttribute(entry + "/type"));
        found.push_back(std::move(d));
    }
    std::sort(found.begin(), found.end(), [](const FoundDevice& a, const FoundDevice& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        std::string pa = a.name.substr(0, a.name.find_last_not_of("0123456789") + 1);
        std::string pb = b.name.substr(0, b.name.find_last_not_of("0123456789") + 1);
        if (pa != pb) return pa < pb;
        int64_t na = NameNumber(a.name), nb = NameNumber(b.name);
        if (na != nb) return na < nb;
        return a.name < b.name;
    });
    if (found.size() > kMaxDevices) found.resize(kMaxDevices);
    return found;
}

// The COM index a stored key stands for: "Prefix" "COM" and "Index" 0-9.
bool StoredComIndex(const Tree& tree, uint32_t key, uint32_t* index) {
    const Value* prefix = FindValue(tree, key, u"Prefix");
    const Value* number = FindValue(tree, key, u"Index");
    std::u16string text;
    if (prefix == nullptr || number == nullptr || !ValueText(*prefix, &text) || text != u"COM" ||
        number->data.size() != 4)
        return false;
    *index = DwordOf(number->data);
    return *index <= 9;
}

// Gives every device its COM index: a stored key of the device's own name
// that sets "Index" decides; else the remembered index, unless a stored key
// under "Drivers\BuiltIn" uses it; else the lowest free one, which is then
// remembered in tree. True when tree was changed.
bool AssignIndices(Tree& tree, std::vector<FoundDevice>& devices) {
    bool claimed[10] = {};
    bool taken[10] = {};
    for (auto& d : devices) {
        d.index = -1;
        d.overridden = false;
    }
    const uint32_t builtIn = Lookup(tree, Path{u"Drivers", u"BuiltIn"});
    if (builtIn != kNoKey) {
        std::vector<uint32_t> own;  // the stored keys named after a device
        for (auto& d : devices) {
            const uint32_t key = FindChild(tree, builtIn, Widen(d.name));
            if (key == kNoKey) continue;
            own.push_back(key);
            const Value* number = FindValue(tree, key, u"Index");
            if (number != nullptr && number->data.size() == 4) {
                d.overridden = true;
                d.index = DwordOf(number->data);
                if (d.index <= 9) taken[d.index] = true;
            }
        }
        for (uint32_t key : tree.keys[builtIn].children) {
            uint32_t index;
            if (std::find(own.begin(), own.end(), key) == own.end() &&
                StoredComIndex(tree, key, &index))
                claimed[index] = true;
        }
    }
    Path rememberPath;
    SplitPath(kPortIndexKey, &rememberPath);
    auto rememberedIndex = [&](const std::u16string& id) -> int64_t {
        const uint32_t remembered = Lookup(tree, rememberPath);
        const Value* v = remembered == kNoKey ? nullptr : FindValue(tree, remembered, id);
        if (v == nullptr || v->data.size() != 4 || DwordOf(v->data) > 9) return -1;
        return DwordOf(v->data);
    };
    for (auto& d : devices) {
        if (d.overridden) continue;
        int64_t r = rememberedIndex(d.id);
        if (r >= 0 && !claimed[r] && !taken[r]) {
            d.index = r;
            taken[r] = true;
        }
    }
    bool changed = false;
    static constexpr int kOrder[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    for (auto& d : devices) {
        if (d.overridden || d.index >= 0) continue;
        bool heldByOther[10] = {};
        const uint32_t remembered = Lookup(tree, rememberPath);
        if (remembered != kNoKey) {
            for (const auto& v : tree.keys[remembered].values)
                if (!SameName(v.name, d.id) && v.data.size() == 4 && DwordOf(v.data) <= 9)
                    heldByOther[DwordOf(v.data)] = true;
        }
        int pick = -1;
        for (int i : kOrder)
            if (!claimed[i] && !taken[i] && !heldByOther[i]) {
                pick = i;
                break;
            }
        if (pick < 0) {
            // Every number is remembered for some device: take one whose
            // device is not here, and forget that device's claim.
            for (int i : kOrder)
                if (!claimed[i] && !taken[i]) {
                    pick = i;
                    break;
                }
            if (pick < 0) continue;  // all ten in use: the device is not offered
            if (remembered != kNoKey)
                RemoveValues(tree, remembered, [&](const Value& v) {
                    return !SameName(v.name, d.id) && v.data.size() == 4 &&
                           DwordOf(v.data) == static_cast<uint32_t>(pick);
                });
        }
        d.index = pick;
        taken[pick] = true;
        // A full store keeps the number for this run only.
        const uint32_t list = EnsurePath(tree, rememberPath);
        if (list != kNoKey && SetValue(tree, list, d.id, REG_DWORD,
                                       DwordBytes(static_cast<uint32_t>(pick))) != SetResult::Full)
            changed = true;
    }
    return changed;
}

std::string DeviceRoot() {
    if (gDeviceRootChosen) return gDeviceRoot;
    if (gBacking == RegistryBacking::Memory) return std::string();
    const char* env = std::getenv("TRELVIX_SYSFS");
    return env != nullptr && *env != '\0' ? std::string(env) : std::string("/sys");
}

void ScanDevices() {
    const std::string root = DeviceRoot();
    std::vector<FoundDevice> found;
    if (!root.empty()) found = ScanSysfs(root);
    if (found.empty()) {
        if (!gDeviceKeys.empty()) {
            gDeviceKeys.clear();
            ++gGeneration;
        }
        return;
    }
    Tree trial = Base();
    std::vector<FoundDevice> devices = found;
    if (AssignIndices(trial, devices)) {
        std::vector<FoundDevice> fresh;
        bool stored = Mutate([&](Tree& tree) {
            fresh = found;
            return AssignIndices(tree, fresh) ? Apply::Changed : Apply::Unchanged;
        });
        // When the file cannot be written the numbers hold for this run; the
        // same devices get the same numbers again next time.
        if (stored) devices = std::move(fresh);
    }
    std::vector<Key> keys;
    for (const auto& d : devices) {
        if (d.index < 0 && !d.overridden) continue;
        Key key;
        key.name = Widen(d.name);
        key.values.push_back(Value{u"Prefix", REG_SZ, Utf16Bytes(u"COM", true)});
        key.values.push_back(Value{u"Index", REG_DWORD,
                                   DwordBytes(static_cast<uint32_t>(d.index < 0 ? 0 : d.index))});
        key.values.push_back(Value{u"FriendlyName", REG_SZ, Utf16Bytes(d.friendlyName, true)});
        key.values.push_back(Value{u"DevicePath", REG_SZ, Utf16Bytes(d.devicePath, true)});
        key.values.push_back(Value{u"DeviceId", REG_SZ, Utf16Bytes(d.id, true)});
        if (d.kind == DeviceKind::Gnss)
            key.values.push_back(Value{u"Protocol", REG_SZ, Utf16Bytes(d.protocol, true)});
        keys.push_back(std::move(key));
    }
    gDeviceKeys = std::move(keys);
    ++gGeneration;
}

// Opening the hive, "Drivers" or anything from "Drivers\BuiltIn" down looks
// for devices again, so that a receiver plugged in since shows up.
bool ShowsDevices(const Path& path) {
    if (path.empty()) return true;
    if (!SameName(path[0], u"Drivers")) return false;
    return path.size() == 1 || SameName(path[1], u"BuiltIn");
}

// Sets the values in one change of the store: one replacement of the file,
// all of them or (failing) none.
bool SetValuesAt(const Path& path, const std::vector<RegistryValue>& values) {
    if (path.empty()) return Fail(EINVAL);
    for (const RegistryValue& v : values)
        if (!ValidValueName(v.name) || v.data.size() > kMaxValueBytes) return Fail(EINVAL);
    return Mutate([&](Tree& tree) {
        // Room for every key and value it adds is made sure of first, so that
        // a full store changes nothing (the memory backing changes in place).
        size_t adds = 0;
        uint32_t key = kRoot;
        for (size_t i = 0; i < path.size(); ++i) {
            key = key == kNoKey ? kNoKey : FindChild(tree, key, path[i]);
            if (key == kNoKey) ++adds;
        }
        std::unordered_set<std::u16string> added;  // folded
        for (const RegistryValue& v : values)
            if (key == kNoKey || FindValue(tree, key, v.name) == nullptr)
                added.insert(SlotOf(kRoot, true, v.name).folded);
        if (tree.names.size() + adds + added.size() > kMaxNames) {
            SetLastError(ENOSPC);
            return Apply::Fail;
        }
        key = EnsurePath(tree, path);
        for (const RegistryValue& v : values) SetValue(tree, key, v.name, v.type, v.data);
        return Apply::Changed;
    });
}

bool SetValueAt(const Path& path, const std::u16string& name, uint32_t type,
                std::vector<uint8_t> data) {
    return SetValuesAt(path, {RegistryValue{name, type, std::move(data)}});
}

}  // namespace

// --- public operations -------------------------------------------------------------

std::string RegistryFilePath() {
    const char* env = std::getenv("TRELVIX_REGISTRY");
    if (env != nullptr && *env != '\0') return env;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/trelvix/registry.reg";
    const std::string home = HomeFolder();
    if (home.empty()) return std::string();
    return home + "/.config/trelvix/registry.reg";
}

RegistryFileStamp StampRegistryFile() {
    const FileSignature sig = SignatureOf(RegistryFilePath());
    if (!sig.present) return {};
    return {static_cast<uint64_t>(sig.ino), static_cast<int64_t>(sig.size), sig.mtime.tv_sec,
            sig.mtime.tv_nsec};
}

bool RegistrySetString(const std::u16string& keyPath, const std::u16string& name,
                       const std::u16string& value) {
    return RegistrySetValue(keyPath, name, REG_SZ, Utf16Bytes(value, true));
}

bool RegistrySetDword(const std::u16string& keyPath, const std::u16string& name, uint32_t value) {
    return RegistrySetValue(keyPath, name, REG_DWORD, DwordBytes(value));
}

bool RegistrySetValue(const std::u16string& keyPath, const std::u16string& name, uint32_t type,
                      const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!SplitPath(keyPath.c_str(), &path)) return Fail(EINVAL);
    return SetValueAt(path, name, type, data);
}

bool RegistrySetMultiString(const std::u16string& keyPath, const std::u16string& name,
                            const std::vector<std::u16string>& strings) {
    return RegistrySetValue(keyPath, name, REG_MULTI_SZ, MultiStringBytes(strings));
}

bool RegistrySetValues(const std::u16string& keyPath, const std::vector<RegistryValue>& values) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!SplitPath(keyPath.c_str(), &path)) return Fail(EINVAL);
    return SetValuesAt(path, values);
}

RegistryValue RegistryDwordValue(const std::u16string& name, uint32_t value) {
    return RegistryValue{name, REG_DWORD, DwordBytes(value)};
}

RegistryValue RegistryStringValue(const std::u16string& name, const std::u16string& text) {
    return RegistryValue{name, REG_SZ, Utf16Bytes(text, true)};
}

bool RegistryDeleteKey(const std::u16string& keyPath) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!SplitPath(keyPath.c_str(), &path) || path.empty()) return Fail(EINVAL);
    return Mutate(
        [&](Tree& tree) { return RemovePath(tree, path) ? Apply::Changed : Apply::Unchanged; });
}

bool ResolveComDevice(int index, std::string* devicePath, std::string* identity) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    if (index < 0 || index > 9 || devicePath == nullptr || identity == nullptr) return Fail(ENOENT);
    ScanDevices();
    const Tree& root = View();
    // The last key naming the index (the order of port discovery:
    // "Drivers\RegisteredDevice", then "Drivers\BuiltIn"; the one the
    // communication dialog shows), and its device id if it has one.
    std::u16string found, id, name;
    for (const char16_t* area : {u"RegisteredDevice", u"BuiltIn"}) {
        const uint32_t parent = Lookup(root, Path{u"Drivers", area});
        if (parent == kNoKey) continue;
        for (uint32_t key : root.keys[parent].children) {
            uint32_t keyIndex;
            const Value* path = FindValue(root, key, u"DevicePath");
            std::u16string text;
            if (StoredComIndex(root, key, &keyIndex) && keyIndex == static_cast<uint32_t>(index) &&
                path != nullptr && ValueText(*path, &text) && !text.empty()) {
                found = text;
                const Value* device = FindValue(root, key, u"DeviceId");
                std::u16string deviceId;
                id = device != nullptr && ValueText(*device, &deviceId) ? deviceId : u"";
                name = std::u16string(area) + u"\\" + root.keys[key].name;
            }
        }
    }
    if (found.empty()) return Fail(ENOENT);
    *devicePath = ToUtf8(found);
    *identity = !id.empty() ? ToUtf8(id) : "key:" + ToUtf8(name);
    return true;
}

bool ResolveComPort(int index, std::string* devicePath) {
    std::string identity;
    return ResolveComDevice(index, devicePath, &identity);
}

bool RememberedComDevice(int index, std::string* deviceId) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    if (index < 0 || index > 9 || deviceId == nullptr) return Fail(ENOENT);
    Path path;
    SplitPath(kPortIndexKey, &path);
    const Tree& root = View();
    const uint32_t key = Lookup(root, path);
    if (key == kNoKey) return Fail(ENOENT);
    for (const Value& v : root.keys[key].values) {
        if (v.data.size() == 4 && DwordOf(v.data) == static_cast<uint32_t>(index)) {
            *deviceId = ToUtf8(v.name);
            return true;
        }
    }
    return Fail(ENOENT);
}

bool RegistryOpenKey(HKEY parent, const char16_t* subKey, HKEY* result) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    if (result == nullptr) return Fail(EINVAL);
    *result = HKEY::Invalid;
    Path path, relative;
    if (!HandlePath(parent, &path)) return Fail(EBADF);
    if (!SplitPath(subKey, &relative)) return Fail(ENOENT);
    path.insert(path.end(), relative.begin(), relative.end());
    if (path.size() > kMaxDepth) return Fail(ENOENT);
    if (parent == HKEY_LOCAL_MACHINE && ShowsDevices(path)) ScanDevices();
    if (Lookup(View(), path) == kNoKey) return Fail(ENOENT);
    *result = NewHandle(path);
    return *result != HKEY::Invalid ? true : Fail(EMFILE);
}

bool RegistryCreateKey(HKEY parent, const char16_t* subKey, HKEY* result) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    if (result == nullptr) return Fail(EINVAL);
    *result = HKEY::Invalid;
    Path path, relative;
    if (!HandlePath(parent, &path)) return Fail(EBADF);
    if (!SplitPath(subKey, &relative)) return Fail(EINVAL);
    path.insert(path.end(), relative.begin(), relative.end());
    if (path.size() > kMaxDepth) return Fail(EINVAL);
    if (Lookup(View(), path) == kNoKey) {
        bool created = Mutate([&](Tree& tree) {
            if (Lookup(tree, path) != kNoKey) return Apply::Unchanged;
            if (EnsurePath(tree, path) != kNoKey) return Apply::Changed;
            SetLastError(ENOSPC);
            return Apply::Fail;
        });
        if (!created) return false;
    }
    *result = NewHandle(path);
    return *result != HKEY::Invalid ? true : Fail(EMFILE);
}

bool RegistryEnumKey(HKEY key, uint32_t index, char16_t* name, size_t cap) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!HandlePath(key, &path)) return Fail(EBADF);
    if (name == nullptr || cap == 0) return Fail(EINVAL);
    const Tree& tree = View();
    const uint32_t k = Lookup(tree, path);
    if (k == kNoKey) return Fail(ENOENT);
    // A name that does not fit is skipped, never cut: a cut name could be a
    // sibling's, which a walk would then read twice.
    uint32_t seen = 0;
    size_t position = 0;
    if (gEnumCursor.generation == gGeneration && gEnumCursor.key == k && gEnumCursor.cap == cap &&
        gEnumCursor.index <= index) {
        seen = gEnumCursor.index;
        position = gEnumCursor.position;
    }
    const auto& children = tree.keys[k].children;
    for (; position < children.size(); ++position) {
        const std::u16string& text = tree.keys[children[position]].name;
        if (text.size() >= cap) continue;
        if (seen++ < index) continue;
        std::copy(text.begin(), text.end(), name);
        name[text.size()] = 0;
        gEnumCursor = EnumCursor{gGeneration, k, cap, index, position};
        return true;
    }
    return Fail(ENOENT);
}

bool RegistryQueryValue(HKEY key, const char16_t* name, uint32_t* type, void* data,
                        uint32_t* size) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!HandlePath(key, &path)) return Fail(EBADF);
    if (size == nullptr) return Fail(EINVAL);
    const Tree& tree = View();
    const uint32_t k = Lookup(tree, path);
    if (k == kNoKey) return Fail(ENOENT);
    const Value* v = FindValue(tree, k, name != nullptr ? name : u"");
    if (v == nullptr) return Fail(ENOENT);
    if (type != nullptr) *type = v->type;
    const uint32_t length = static_cast<uint32_t>(v->data.size());
    if (data != nullptr) {
        if (*size < length) {
            *size = length;
            return Fail(ERANGE);
        }
        if (length > 0) std::memcpy(data, v->data.data(), length);
    }
    *size = length;
    return true;
}

bool RegistryQueryString(HKEY key, const char16_t* name, char16_t* out, size_t cap,
                         size_t* fullLength) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!HandlePath(key, &path)) return Fail(EBADF);
    if (out == nullptr || cap == 0) return Fail(EINVAL);
    out[0] = 0;
    const Tree& tree = View();
    const uint32_t k = Lookup(tree, path);
    if (k == kNoKey) return Fail(ENOENT);
    const Value* v = FindValue(tree, k, name != nullptr ? name : u"");
    if (v == nullptr) return Fail(ENOENT);
    std::u16string text;
    if (!ValueText(*v, &text)) return Fail(EINVAL);
    std::u16string cut = CutText(text, cap - 1);
    std::copy(cut.begin(), cut.end(), out);
    out[cut.size()] = 0;
    if (fullLength != nullptr) *fullLength = text.size();
    return true;
}

bool RegistryQueryDword(HKEY key, const char16_t* name, uint32_t* value) {
    uint8_t data[4];
    uint32_t size = sizeof data;
    if (value == nullptr) return Fail(EINVAL);
    if (!RegistryQueryValue(key, name, nullptr, data, &size)) return false;
    if (size != 4) return Fail(EINVAL);
    *value = static_cast<uint32_t>(data[0]) | (static_cast<uint32_t>(data[1]) << 8) |
             (static_cast<uint32_t>(data[2]) << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return true;
}

bool RegistrySetValue(HKEY key, const char16_t* name, uint32_t type, const void* data,
                      uint32_t size) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    Path path;
    if (!HandlePath(key, &path)) return Fail(EBADF);
    if (size > 0 && data == nullptr) return Fail(EINVAL);
    if (Lookup(View(), path) == kNoKey) return Fail(ENOENT);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return SetValueAt(path, name != nullptr ? name : u"", type,
                      std::vector<uint8_t>(bytes, bytes + size));
}

bool RegistrySetDword(HKEY key, const char16_t* name, uint32_t value) {
    std::vector<uint8_t> bytes = DwordBytes(value);
    return RegistrySetValue(key, name, REG_DWORD, bytes.data(), 4);
}

void RegistryCloseKey(HKEY key) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    uint32_t v = static_cast<uint32_t>(key);
    if (key == HKEY_LOCAL_MACHINE || v == 0 || v > kMaxHandles) return;
    gHandles[v - 1].used = false;
    gHandles[v - 1].path.clear();
}

void SetDeviceTreeRoot(const std::string& sysfsRoot) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    gDeviceRootChosen = true;
    gDeviceRoot = sysfsRoot;
    gDeviceKeys.clear();
    ++gGeneration;
}

void ResetRegistry(RegistryBacking newBacking) {
    std::lock_guard<std::mutex> guard(gStoreLock);
    gBacking = newBacking;
    gMemoryTree = Tree{};
    gFileCache = FileCache{};
    gDeviceRootChosen = false;
    gDeviceRoot.clear();
    gDeviceKeys.clear();
    gView = Tree{};
    gEnumCursor = EnumCursor{};
    gLastWarning.clear();
    ++gGeneration;
    for (auto& h : gHandles) {
        h.used = false;
        h.path.clear();
    }
}

std::vector<uint8_t> MultiStringBytes(const std::vector<std::u16string>& strings) {
    std::vector<uint8_t> out;
    for (const auto& s : strings) {
        std::vector<uint8_t> part = Utf16Bytes(s, true);
        out.insert(out.end(), part.begin(), part.end());
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace trelvix::platform
