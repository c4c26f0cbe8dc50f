// What the build and the package take from shared/SettingsSchema.h, so that
// no script or document spells a key of "Service.ini" on its own. A program
// of the build machine (Linux).
//
//   settings-schema properties     the package's public properties, ";" between
//   settings-schema msi-arguments  the installer's /settings arguments, one
//                                  "NAME=[NAME]|" each (an empty property
//                                  still leaves the "|", which /settings drops);
//                                  a hidden one is never among them
//   settings-schema hidden-properties  the properties that may hold a secret,
//                                  ";" between
//   settings-schema sample         the sample Service.ini, UTF-8 (the package
//                                  stores it as UTF-16LE with CRLF)
//   settings-schema guide FILE     checks the guide: its key table names every
//                                  section and key (and each section of the
//                                  administrator's own keys), its property
//                                  table every property; lists what is
//                                  missing, exit 1
//   settings-schema ini FILE PROPERTY=value...
//                                  writes FILE as the settings window does
//                                  (UTF-16LE with its byte-order mark, CRLF)
//                                  with the given keys only, named by their
//                                  package property, in the file's order; an
//                                  unknown or repeated name or a line break in
//                                  a value: exit 2, nothing written
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "shared/SettingsSchema.h"

namespace {

std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        const auto c = static_cast<unsigned long>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

template <typename List>
int Properties(const List& list) {
    std::string line;
    for (const Setting* s : list) line += (line.empty() ? "" : ";") + Utf8(s->Property);
    std::cout << line << "\n";
    return 0;
}

int MsiArguments() {
    std::string line;
    for (const Setting* s : settings::kAllSettings) {
        if (settings::IsHidden(*s)) continue;
        const std::string name = Utf8(s->Property);
        line += (line.empty() ? "" : " ") + ("\"" + name + "=[" + name + "]|\"");
    }
    std::cout << line << "\n";
    return 0;
}

int Sample() {
    std::cout << "; Образец Service.ini для файловой базы. Скопируйте его под именем Service.ini\n"
                 "; в папку программы (рядом с Service.exe и Configurator.exe) и поправьте пути.\n"
                 "; Файл в кодировке UTF-16 LE с меткой порядка байтов, как его пишет окно\n"
                 "; настройки: так сохраняется любая кириллица в путях.\n"
                 "; Строки, начинающиеся с «;», — комментарии. Значения пишутся без кавычек.\n";
    std::string section;
    for (const Setting* s : settings::kAllSettings) {
        if (Utf8(s->Section) != section) {
            section = Utf8(s->Section);
            std::cout << "\n[" << section << "]\n";
        }
        std::cout << "; " << Utf8(s->Meaning) << "\n" << Utf8(s->Key) << "=" << Utf8(s->Sample) << "\n";
    }
    for (const SettingsSection* s : settings::kAllSections)
        std::cout << "\n[" << Utf8(s->Name) << "]\n; " << Utf8(s->Meaning) << "\n" << Utf8(s->Sample);
    return 0;
}

// A row of a Markdown table whose first cells are these, in backticks.
bool HasRow(const std::string& guide, const std::string& first, const std::string& second) {
    std::istringstream lines(guide);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("| `" + first + "` | " + second, 0) == 0) return true;
    return false;
}

int Guide(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "settings-schema: cannot read " << path << "\n";
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string guide = text.str();
    int missing = 0;
    for (const Setting* s : settings::kAllSettings) {
        const std::string section = Utf8(s->Section), key = Utf8(s->Key), property = Utf8(s->Property);
        if (!HasRow(guide, section, "`" + key + "` |")) {
            std::cout << "the key table has no row | `" << section << "` | `" << key << "` |\n";
            ++missing;
        }
        if (!HasRow(guide, property, "`" + section + "` / `" + key + "` |")) {
            std::cout << "the property table has no row | `" << property << "` | `" << section << "` / `"
                      << key << "` |\n";
            ++missing;
        }
    }
    for (const SettingsSection* s : settings::kAllSections)
        if (!HasRow(guide, Utf8(s->Name), "")) {
            std::cout << "the key table has no row | `" << Utf8(s->Name) << "` |\n";
            ++missing;
        }
    return missing ? 1 : 0;
}

// UTF-8 to UTF-16 code units; false on a malformed sequence.
bool Utf16(const std::string& text, std::u16string& out) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        if (!length || i + length > text.size()) return false;
        unsigned long c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2) return false;
            c = (c << 6) | (next & 0x3F);
        }
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        i += length;
    }
    return true;
}

int Ini(const char* path, int count, char** pairs) {
    std::map<std::string, std::string> given;
    for (int i = 0; i < count; ++i) {
        const std::string pair = pairs[i];
        const auto equals = pair.find('=');
        const std::string name = pair.substr(0, equals);
        bool known = false;
        for (const Setting* s : settings::kAllSettings) known = known || Utf8(s->Property) == name;
        const char* wrong = equals == std::string::npos                       ? "is not NAME=value"
                            : !known                                          ? "names no setting"
                            : given.count(name)                               ? "is given twice"
                            : pair.find_first_of("\r\n") != std::string::npos ? "holds a line break"
                                                                              : nullptr;
        if (wrong) {
            std::cerr << "settings-schema: " << pair << " " << wrong << "; nothing written\n";
            return 2;
        }
        given[name] = pair.substr(equals + 1);
    }
    std::u16string text = u"\uFEFF";
    std::string section;
    for (const Setting* s : settings::kAllSettings) {
        const auto value = given.find(Utf8(s->Property));
        if (value == given.end()) continue;
        std::string lines;
        if (Utf8(s->Section) != section) {
            section = Utf8(s->Section);
            lines += "[" + section + "]\r\n";
        }
        lines += Utf8(s->Key) + "=" + value->second + "\r\n";
        if (!Utf16(lines, text)) {
            std::cerr << "settings-schema: " << value->first
                      << "'s value is not UTF-8; nothing written\n";
            return 2;
        }
    }
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!(out << bytes) || !out.flush()) {
        std::cerr << "settings-schema: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 2 && command == "properties") return Properties(settings::kAllSettings);
    if (argc == 2 && command == "hidden-properties") return Properties(settings::kHiddenSettings);
    if (argc == 2 && command == "msi-arguments") return MsiArguments();
    if (argc == 2 && command == "sample") return Sample();
    if (argc == 3 && command == "guide") return Guide(argv[2]);
    if (argc >= 3 && command == "ini") return Ini(argv[2], argc - 3, argv + 3);
    std::cerr << "usage: settings-schema properties | hidden-properties | msi-arguments | sample |\n"
                 "       guide FILE | ini FILE PROPERTY=value...\n";
    return 2;
}
