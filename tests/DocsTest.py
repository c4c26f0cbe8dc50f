#!/usr/bin/env python3
"""Keeps the administrator's documents true to the sources.

    python3 tests/DocsTest.py --root <source folder> [--winerror <winerror.h>]
    python3 tests/DocsTest.py --root <source folder> --self-test

Checks docs/guide.md and README.md:
- every line of the log list ("### Строки журнала") and of the event log list
  ("### Журнал событий Windows") is text the programs write;
- every piece of text the service writes to its log (WriteLog) is in the log list;
- the note on the Latin c names every log line spelling "1c" with it;
- every line of a sample log (a code block line "hh:mm:ss.zzz : message")
  matches a line of the log list;
- every switch of Service.exe and every package property it quotes exists;
- every exit code it quotes is one the programs return;
- every link to a section leads to a heading;
- no line outside code blocks is longer than 200 characters;
- the README's list of Service.exe's switches is the usage's
  (service/CommandLine.cpp), and its list of package properties, like the
  guide's property table, is the package's: the schema's
  (shared/SettingsSchema.h), the package's own (scripts/msi.sh) and its folder;
- every file name of a package (Service1C-<version>.msi or .zip) the documents
  quote names this version (CMakeLists.txt);
- the guide as the packages ship it (scripts/guide.sh, by pandoc): guide.html
  is UTF-8, each of its links leads to an anchor and its table of contents
  reaches every section; guide.txt has no Markdown marks and no paragraph
  broken over lines (Notepad's word wrap flows one line a paragraph).
--self-test changes the sources and the guide in memory, one fault at a time,
and fails unless the check finds each fault.
"""
import argparse
import html
import os
import re
import subprocess
import sys
import tempfile
import urllib.parse

GUIDE = "docs/guide.md"
README = "README.md"
CONTENTS = "Содержание"
# The note that names the log lines spelling "1c" with a Latin c.
LATIN_NOTE = "**Латинская «c»"
PROPERTY_TABLE = "Свойства пакета"
# The README's lists, each the list item that holds its bold label.
README_SWITCHES = "**Switches**"
README_PROPERTIES = "**Package properties**"
PRODUCT_DIRS = ("service", "shared", "platform", "settings")
SCHEMA = "shared/SettingsSchema.h"
USAGE = "service/CommandLine.cpp"
PACKAGE_SCRIPT = "scripts/msi.sh"
PACKAGE_SOURCE = "installer/Service1C.wxs"
PACKAGE_NAME = re.compile(r"Service1C-(\d+\.\d+\.\d+)\.(?:msi|zip)")
LOG_LIST = "Строки журнала"
EVENT_LIST = "Журнал событий Windows"
# Calls whose argument is a line of the day's log.
LOG_CALLS = ("WriteLog", "FormatLine")
MAX_LINE = 200
# A piece of text is checked when it has at least this many letters: shorter
# ones (" с", ")") say nothing about which line it is.
MIN_LETTERS = 3
SAMPLE_LINE = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} : (.*)$")
# In a quoted line: <anything> and the numbers N and M.
PLACEHOLDER = re.compile(r"<[^<>]*>|(?<![\w\\])[NM](?!\w)")
RETRY_MARKS = re.compile(r"( \*\d+\* )+$")


# ---------------------------------------------------------------- C++ sources

TOKEN = re.compile(
    r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:L|u8|u|U)?R"(?P<delim>[^(\s]*)\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<string>(?:L|u8|u|U)?"(?P<body>(?:\\.|[^"\\\n])*)")
  | (?P<char>(?:L|u8|u|U)?'(?:\\.|[^'\\\n])*')
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<number>\d[\w.']*)
  | (?P<punct>::|->|[^\s\w])
  | (?P<space>\s+)
    """,
    re.S | re.X,
)
ESCAPE = re.compile(r"\\(x[0-9A-Fa-f]+|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|[0-7]{1,3}|.)", re.S)
SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def unescape(body):
    def one(m):
        e = m.group(1)
        if e in SIMPLE_ESCAPES:
            return SIMPLE_ESCAPES[e]
        if e[0] in "xuU":
            return chr(int(e[1:], 16))
        if e[0].isdigit():
            return chr(int(e, 8))
        return e

    return ESCAPE.sub(one, body)


class Token:
    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokenize(text):
    """Tokens without comments and blanks; adjacent string literals joined."""
    tokens = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("delim", "rawbody", "body"):
            kind = "raw" if m.group("raw") else "string"
        if kind == "raw":
            value = m.group("rawbody")
        elif kind == "string":
            value = unescape(m.group("body"))
        else:
            value = m.group(0)
        if kind == "string" or kind == "raw":
            if tokens and tokens[-1].kind == "string":
                tokens[-1].text += value
            else:
                tokens.append(Token("string", value, line))
        elif kind not in ("comment", "space"):
            tokens.append(Token(kind, value, line))
        line += m.group(0).count("\n")
    return tokens


def closing(tokens, at, open_="(", close=")"):
    """Index of the bracket that closes tokens[at]."""
    depth = 0
    for i in range(at, len(tokens)):
        if tokens[i].text == open_:
            depth += 1
        elif tokens[i].text == close:
            depth -= 1
            if depth == 0:
                return i
    return len(tokens) - 1


def pieces_of(text):
    """The parts of a literal around format specifiers and line breaks."""
    return [p for p in re.split(r"%[-+ #0-9.]*[hlLzjt]*[a-zA-Z]|[\r\n]+", text) if p]


def letters(text):
    return sum(1 for c in text if c.isalpha())


class Sources:
    """The product's sources as tokens: their literals, log calls, returns."""

    def __init__(self, files):
        self.files = {path: tokenize(text) for path, text in files.items()}
        self.functions = self._functions()

    def literals(self, path=None):
        for p, tokens in self.files.items():
            if path is None or p == path:
                for t in tokens:
                    if t.kind == "string":
                        yield p, t

    def _functions(self):
        """Name -> its literals, for the functions and named texts of the service."""
        found = {}
        for path, tokens in self.files.items():
            if not path.startswith("service/"):
                continue
            for i in range(1, len(tokens) - 1):
                t = tokens[i]
                if t.kind != "ident" or tokens[i + 1].text != "(" or tokens[i - 1].kind != "ident":
                    continue
                end = closing(tokens, i + 1)
                body = end + 1
                while body < len(tokens) and tokens[body].text == "const":
                    body += 1
                if body < len(tokens) and tokens[body].text == "{":
                    last = closing(tokens, body, "{", "}")
                    found[t.text] = [(path, x) for x in tokens[body:last] if x.kind == "string"]
            # A named text of this file: kName[] = L"..." or name = L"...".
            for i in range(len(tokens) - 4):
                t = tokens[i]
                if t.kind != "ident" or tokens[i - 1].kind not in ("ident", "punct"):
                    continue
                j = i + 1
                if tokens[j].text == "[" and tokens[j + 1].text == "]":
                    j += 2
                if tokens[j].text == "=" and tokens[j + 1].kind == "string":
                    found.setdefault((path, t.text), [(path, tokens[j + 1])])
        return found

    def log_pieces(self):
        """(where, piece) for every piece of text a log call writes."""
        seen = set()
        for path, tokens in self.files.items():
            for i in range(len(tokens) - 1):
                t = tokens[i]
                if t.text not in LOG_CALLS or tokens[i + 1].text != "(":
                    continue
                before = tokens[i - 1] if i else None
                if before is not None and before.kind == "ident" and before.text not in ("return", "else", "do"):
                    continue  # a declaration or definition
                end = closing(tokens, i + 1)
                strings = []
                for j in range(i + 2, end):
                    x = tokens[j]
                    if x.kind == "string":
                        strings.append((path, x))
                    elif x.kind == "ident" and tokens[j + 1].text == "(" and x.text in self.functions:
                        strings.extend(self.functions[x.text])
                    elif x.kind == "ident" and (path, x.text) in self.functions:
                        strings.extend(self.functions[(path, x.text)])  # a named text of this file
                for where, s in strings:
                    for piece in pieces_of(s.text):
                        if letters(piece) >= MIN_LETTERS and (where, s.line, piece) not in seen:
                            seen.add((where, s.line, piece))
                            yield f"{where}:{s.line}", piece.strip()

    def covers(self, piece):
        """True when the piece is one literal's text, or runs through literals
        of one file one after another (a line built from several parts)."""
        for path in self.files:
            texts = {t.text for _, t in self.literals(path)}
            if any(piece in t for t in texts):
                return True
            whole = [t for t in texts if len(t) >= 2]
            # reach[i]: piece[:i] is a literal's end followed by whole literals.
            reach = [False] * (len(piece) + 1)
            for t in texts:
                for k in range(1, min(len(t), len(piece)) + 1):
                    if t.endswith(piece[:k]):
                        reach[k] = True
            for i in range(1, len(piece)):
                if not reach[i]:
                    continue
                rest = piece[i:]
                if any(t.startswith(rest) for t in texts):
                    return True
                for t in whole:
                    if rest.startswith(t):
                        reach[i + len(t)] = True
            if reach[len(piece)]:
                return True
        return False

    def switch_words(self):
        return {t.text.lower() for _, t in self.literals() if re.fullmatch(r"[A-Za-z]+", t.text)}

    def returned_numbers(self):
        """Numbers a return statement gives, directly or by a named constant."""
        found = set()
        for path, tokens in self.files.items():
            names = set()
            for i, t in enumerate(tokens):
                if t.text != "return":
                    continue
                j = i + 1
                while j < len(tokens) and tokens[j].text != ";":
                    if tokens[j].kind == "number" and tokens[j].text.isdigit():
                        found.add(int(tokens[j].text))
                    elif tokens[j].kind == "ident":
                        names.add(tokens[j].text)
                    j += 1
            for i in range(len(tokens) - 2):
                if tokens[i].text in names and tokens[i + 1].text == "=" and tokens[i + 2].text.isdigit():
                    found.add(int(tokens[i + 2].text))
        return found

    def identifiers(self):
        return {t.text for tokens in self.files.values() for t in tokens if t.kind == "ident"}

    def schema_properties(self):
        """The package property of each entry of the settings schema: the third
        text of a Setting's initializer (section, key, property)."""
        found = []
        tokens = self.files.get(SCHEMA, [])
        for i in range(len(tokens) - 2):
            if tokens[i].text == "Setting" and tokens[i + 1].kind == "ident" and tokens[i + 2].text == "{":
                texts = [t.text for t in tokens[i + 3 : closing(tokens, i + 2, "{", "}")] if t.kind == "string"]
                if len(texts) >= 3:
                    found.append(texts[2])
        return found

    def usage_switches(self):
        """The switches of the usage's table, kSwitches: the first text of each row."""
        tokens = self.files.get(USAGE, [])
        for i in range(len(tokens) - 1):
            if tokens[i].text == "kSwitches" and tokens[i + 1].text == "[":
                start = next(j for j in range(i, len(tokens)) if tokens[j].text == "{")
                end = closing(tokens, start, "{", "}")
                return [tokens[j + 1].text for j in range(start + 1, end)
                        if tokens[j].text == "{" and tokens[j + 1].kind == "string"]
        return []


# ------------------------------------------------------------------ documents


class Document:
    def __init__(self, name, text):
        self.name = name
        self.lines = text.split("\n")
        self.code = self._code_lines()

    def _code_lines(self):
        inside = []
        fenced = False
        for line in self.lines:
            if line.lstrip().startswith("```"):
                inside.append(True)
                fenced = not fenced
            else:
                inside.append(fenced)
        return inside

    def section_entries(self, title):
        """(line number, first code span) of each list item of a section."""
        entries = []
        active = False
        level = 0
        for n, line in enumerate(self.lines, 1):
            if self.code[n - 1]:
                continue
            heading = re.match(r"^(#+)\s+(.*)$", line)
            if heading:
                if active and len(heading.group(1)) <= level:
                    active = False
                if heading.group(2).strip() == title:
                    active, level = True, len(heading.group(1))
                continue
            if active:
                item = re.match(r"^\s*[-*] `([^`]+)`", line)
                if item:
                    entries.append((n, item.group(1)))
        return entries

    def code_text(self):
        """(line number, text) of code blocks and code spans (a span may run over a line break)."""
        for n, line in enumerate(self.lines, 1):
            if self.code[n - 1]:
                yield n, line
        for n, paragraph in self.paragraphs():
            for span in re.findall(r"`([^`]+)`", paragraph):
                yield n, span

    def anchors(self):
        """The headings' link targets, as GitHub makes them."""
        found = set()
        for n, line in enumerate(self.lines):
            heading = re.match(r"^#+\s+(.*?)\s*$", line)
            if heading and not self.code[n]:
                slug = re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-")
                anchor, k = slug, 0
                while anchor in found:
                    k += 1
                    anchor = f"{slug}-{k}"
                found.add(anchor)
        return found

    def paragraphs(self):
        """(first line number, text joined) of each run of prose lines."""
        start, joined = None, []
        for n, line in self.prose():
            if line.strip() and (start is None or n == last + 1):
                start = n if start is None else start
                joined.append(line.strip())
            elif joined:
                yield start, " ".join(joined)
                start, joined = (n, [line.strip()]) if line.strip() else (None, [])
            last = n
        if joined:
            yield start, " ".join(joined)

    def prose(self):
        for n, line in enumerate(self.lines, 1):
            if not self.code[n - 1]:
                yield n, line

    def labelled(self, label):
        """(line number, text) of the list item or paragraph holding the label."""
        for n, line in self.prose():
            if label in line:
                text = [line]
                for following in self.lines[n:]:
                    if not following.strip() or re.match(r"^\s*(?:[-*]|\d+\.)\s", following):
                        break
                    text.append(following)
                return n, " ".join(t.strip() for t in text)
        return None, ""

    def section_lines(self, title):
        """(line number, line) of a section, up to the next heading of its level or above."""
        level = None
        for n, line in self.prose():
            heading = re.match(r"^(#+)\s+(.*?)\s*$", line)
            if heading and level is not None and len(heading.group(1)) <= level:
                return
            if heading and heading.group(2) == title:
                level = len(heading.group(1))
            elif level is not None:
                yield n, line


def fixed_pieces(quoted):
    return [p.strip() for p in PLACEHOLDER.split(quoted)]


def as_pattern(quoted):
    parts = []
    at = 0
    for m in PLACEHOLDER.finditer(quoted):
        parts.append(re.escape(quoted[at : m.start()]))
        parts.append(r".*?" if m.group(0).startswith("<") else r"\d+")
        at = m.end()
    parts.append(re.escape(quoted[at:]))
    return re.compile("^" + "".join(parts) + "$")


LATIN_CYRILLIC = str.maketrans("cCoOaAeEpPxX", "сСоОаАеЕрРхХ")


def names_against(where, what, quoted, expected, hint):
    """Faults for names a document's list lacks or has too many."""
    faults = []
    for name in sorted(expected - quoted):
        faults.append(f"{where}: {what} lacks {name} ({hint})")
    for name in sorted(quoted - expected):
        faults.append(f"{where}: {what} names {name}, which is not one ({hint})")
    return faults


def check_package(package, guide, readme):
    """The README's lists and the guide's property table against the programs
    and the package; the packages' file names against the version."""
    faults = list(package.faults)
    n, text = readme.labelled(README_SWITCHES)
    if n is None:
        faults.append(f"{README}: no list of Service.exe's switches (a paragraph starting \"{README_SWITCHES}\")")
    else:
        faults += names_against(f"{README}:{n}", "the list of switches", set(re.findall(r"`/([A-Za-z]+)`", text)),
                                package.switches, f"the usage's table in {USAGE}")
    n, text = readme.labelled(README_PROPERTIES)
    if n is None:
        faults.append(f"{README}: no list of package properties (a paragraph starting \"{README_PROPERTIES}\")")
    else:
        faults += names_against(f"{README}:{n}", "the list of package properties",
                                set(re.findall(r"`([A-Z][A-Z0-9_]+)`", text)), package.properties,
                                f"{SCHEMA}, {PACKAGE_SCRIPT} and the folder in {PACKAGE_SOURCE}")
    rows = [(n, m.group(1)) for n, line in guide.section_lines(PROPERTY_TABLE)
            for m in [re.match(r"^\| `([A-Z][A-Z0-9_]+)` \|", line)] if m]
    if not rows:
        faults.append(f"{guide.name}: no property table in the section \"{PROPERTY_TABLE}\" (rows \"| `NAME` | ...\")")
    else:
        faults += names_against(f"{guide.name}:{rows[0][0]}", "the property table", {name for _, name in rows},
                                package.properties, f"{SCHEMA}, {PACKAGE_SCRIPT} and the folder in {PACKAGE_SOURCE}")
    for doc in (guide, readme):
        for n, line in enumerate(doc.lines, 1):
            for m in PACKAGE_NAME.finditer(line):
                if package.version and m.group(1) != package.version:
                    faults.append(f"{doc.name}:{n}: {m.group(0)} is not this version's package "
                                  f"(Service1C-{package.version}; or write Service1C-<версия>)")
    return faults


def check(sources, properties, guide, readme, package, error_names):
    """The list of faults found, each a line naming where and what."""
    faults = check_package(package, guide, readme)
    log_entries = guide.section_entries(LOG_LIST)
    event_entries = guide.section_entries(EVENT_LIST)
    if not log_entries:
        faults.append(f"{guide.name}: no list of log lines: a section \"### {LOG_LIST}\" with items \"- `line` — meaning\"")

    for n, quoted in log_entries + event_entries:
        for piece in fixed_pieces(quoted):
            if letters(piece) < MIN_LETTERS or sources.covers(piece):
                continue
            hint = ""
            if sources.covers(piece.translate(LATIN_CYRILLIC)) or any(
                piece.translate(LATIN_CYRILLIC) == t.text.translate(LATIN_CYRILLIC) for _, t in sources.literals()
            ):
                hint = " (Latin and Cyrillic letters mixed up?)"
            faults.append(
                f"{guide.name}:{n}: the quoted line `{quoted}` has text no program writes: \"{piece}\"{hint}"
            )

    logged = [entry for _, entry in log_entries]
    n, note = guide.labelled(LATIN_NOTE)
    for entry in logged:
        if "1c" in entry and entry.split(":")[0] not in note:
            faults.append(f"{guide.name}: the note \"{LATIN_NOTE}\" does not name the log line `{entry}`, "
                          "whose 1c has a Latin c: a search typed in Cyrillic misses it")
    for where, piece in sources.log_pieces():
        if not any(piece in entry for entry in logged):
            faults.append(
                f"{where}: the log line with \"{piece}\" is not in {guide.name}, section \"{LOG_LIST}\": add it as "
                f"\"- `the line` — what it means\" (<text> for a varying part, N or M for a number)"
            )

    patterns = [as_pattern(entry) for entry in logged]
    for n, line in enumerate(guide.lines, 1):
        m = SAMPLE_LINE.match(line.strip()) if guide.code[n - 1] else None
        if m:
            message = RETRY_MARKS.sub("", m.group(1))
            if not any(p.match(message) for p in patterns):
                faults.append(
                    f"{guide.name}:{n}: the sample log line \"{message}\" matches no line of the section \"{LOG_LIST}\""
                )

    switches = sources.switch_words()
    for doc in (guide, readme):
        for n, text in doc.code_text():
            for call in re.finditer(r"Service\.exe\"?((?:\s+[/-][A-Za-z]+)+)", text):
                for word in re.findall(r"[/-]([A-Za-z]+)", call.group(1)):
                    if word.lower() not in switches:
                        faults.append(f"{doc.name}:{n}: Service.exe has no switch /{word}")
            if re.search(r"msiexec|/settings", text):
                for name in re.findall(r"(?<![\w%])([A-Z][A-Z0-9_]+)=", text):
                    if name not in properties:
                        faults.append(f"{doc.name}:{n}: the package and /settings have no property {name}")

    returned = sources.returned_numbers()
    known = sources.identifiers()
    for n, paragraph in guide.paragraphs():
        # "Код выхода: 0 — ..., 1 — ..." up to the end of the sentence.
        for m in re.finditer(r"[Кк]од(?:ом|ы)? выхода(?:[^.]|\.(?=\S))*", paragraph):
            for code in re.findall(r"(?<![\w.])(\d+)\s*[—-]", m.group(0)):
                if int(code) not in returned:
                    faults.append(f"{guide.name}:{n}: exit code {code}: no program returns it")
    for n, text in list(guide.code_text()) + list(guide.prose()):
        for m in re.finditer(r"(?:WIN32_EXIT_CODE\s*:\s*|кодом ошибки |код ошибки )(\d{3,5})\b", text):
            names = error_names.get(int(m.group(1)), [])
            if error_names and not any(name in known for name in names):
                faults.append(f"{guide.name}:{n}: exit code {m.group(1)} ({', '.join(names) or 'no such error'}): "
                              "the service never reports it")

    anchors = guide.anchors()
    for n, line in guide.prose():
        for target in re.findall(r"\]\(#([^)]+)\)", line):
            if target not in anchors:
                faults.append(f"{guide.name}:{n}: the link #{target} leads to no heading")

    for n, line in guide.prose():
        if len(line) > MAX_LINE:
            faults.append(f"{guide.name}:{n}: {len(line)} characters, more than {MAX_LINE}: "
                          "Notepad shows it as a wall (make a table with long cells a list)")
    return faults


# ------------------------------------------------- the guide as it is shipped


def render(root, folder):
    """Makes guide.html and guide.txt as the packages ship them; (html, txt
    bytes), or a fault's text when they cannot be made."""
    done = subprocess.run(["bash", os.path.join(root, "scripts", "guide.sh"), folder],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return f"scripts/guide.sh failed ({done.returncode}): {done.stderr.strip()}"
    with open(os.path.join(folder, "guide.html"), encoding="utf-8") as f:
        html_text = f.read()
    with open(os.path.join(folder, "guide.txt"), "rb") as f:
        return html_text, f.read()


LIST_MARK = re.compile(r"^(?:[-*]|\d+\.)\s")
MARKDOWN_MARKS = [
    (re.compile(r"\*\*|__"), "a bold mark"),
    (re.compile(r"`"), "a backtick"),
    (re.compile(r"\]\(|\]\["), "a link's target"),
    (re.compile(r"^\s*#{1,6}\s"), "a heading's #"),
    (re.compile(r"^\s*\|.*\|\s*$"), "a table row's bars"),
    (re.compile(r"<(?:br|p|a|div|span)\b", re.I), "an HTML tag"),
]


def check_rendered(html_text, txt, guide):
    """Faults of the shipped guide: guide.html (charset, anchors, contents) and
    guide.txt (Notepad's form, no Markdown, one line a paragraph)."""
    faults = []
    if not re.search(r'<meta charset="utf-8"', html_text, re.I):
        faults.append('guide.html: no <meta charset="utf-8">: a browser may read it in the ANSI code page')
    ids = {html.unescape(i) for i in re.findall(r'\sid="([^"]+)"', html_text)}
    for target in re.findall(r'href="#([^"]*)"', html_text):
        if urllib.parse.unquote(html.unescape(target)) not in ids:
            faults.append(f"guide.html: the link #{target} leads to no anchor")
    headings = re.findall(r'<h([23]) id="([^"]+)">(.*?)</h\1>', html_text, re.S)
    contents = next((i for _, i, text in headings if text.strip() == CONTENTS), None)
    if contents is None:
        faults.append(f"guide.html: no table of contents (a heading \"{CONTENTS}\")")
    else:
        # The contents: its heading's links, up to the next heading.
        start = html_text.index(f'id="{contents}"')
        end = html_text.find("<h", start + 1)
        linked = {urllib.parse.unquote(html.unescape(t)) for t in re.findall(r'href="#([^"]*)"', html_text[start:end])}
        for _, anchor, text in headings:
            anchor = html.unescape(anchor)
            if anchor != contents and anchor not in linked:
                title = re.sub(r"<[^>]+>", "", text).strip()
                faults.append(f"guide.html: the table of contents has no link to the section \"{title}\" (#{anchor})")

    if not txt.startswith(b"\xEF\xBB\xBF"):
        faults.append("guide.txt: no UTF-8 byte-order mark: Notepad on Windows Server 2016 reads it as ANSI")
    if re.search(rb"(?<!\r)\n", txt):
        faults.append("guide.txt: a line end without CR: old Notepad joins such lines")
    text = txt.decode("utf-8-sig", errors="replace").replace("\r\n", "\n")
    code = {line.strip() for n, line in enumerate(guide.lines) if guide.code[n] and line.strip()}
    previous = ""
    for n, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        is_code = stripped in code
        if not is_code:
            for pattern, what in MARKDOWN_MARKS:
                if pattern.search(line):
                    faults.append(f"guide.txt:{n}: {what} left from Markdown: {stripped[:80]}")
        # A line that goes on from the one before is a paragraph broken over
        # lines. Not one: a code line, a list item, a heading's underline, a
        # row of an aligned table (its columns apart by two blanks or more).
        if (stripped and previous.strip() and not is_code and previous.strip() not in code
                and not LIST_MARK.match(stripped) and not set(stripped) <= set("=- ")
                and "  " not in stripped and "  " not in previous.strip()):
            faults.append(f"guide.txt:{n}: a paragraph broken over lines (Notepad's word wrap cannot flow it): "
                          f"{stripped[:80]}")
        previous = line
    return faults


# ----------------------------------------------------------------- the inputs


def read(path):
    with open(path, encoding="utf-8-sig") as f:
        return f.read()


def product_files(root):
    files = {}
    for d in PRODUCT_DIRS:
        for folder, _, names in os.walk(os.path.join(root, d)):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(folder, name)
                    files[os.path.relpath(path, root).replace(os.sep, "/")] = read(path)
    return files


def package_properties(root, sources):
    wxs = read(os.path.join(root, "installer", "Service1C.wxs"))
    names = set(re.findall(r"\b[A-Z][A-Z0-9_]{2,}\b", wxs))
    names |= {t.text for _, t in sources.literals() if re.fullmatch(r"[A-Z][A-Z0-9_]+", t.text)}
    return names


def error_names(path):
    """Win32 error number -> its ERROR_ names, from the SDK's winerror.h."""
    names = {}
    if path:
        for m in re.finditer(r"#define\s+(ERROR_\w+)\s+(?:__MSABI_LONG\()?(\d+)L?\b", read(path)):
            names.setdefault(int(m.group(2)), []).append(m.group(1))
    return names


class Package:
    """What the package and its programs give an administrator: the version,
    the switches of Service.exe, the package's public properties."""

    def __init__(self, root, sources):
        self.faults = []
        cmake = read(os.path.join(root, "CMakeLists.txt"))
        m = re.search(r"project\(\s*\w+\s+VERSION\s+(\d+\.\d+\.\d+)", cmake)
        self.version = m.group(1) if m else None
        if not self.version:
            self.faults.append("CMakeLists.txt: no project(... VERSION x.y.z ...)")
        self.switches = set(sources.usage_switches())
        if not self.switches:
            self.faults.append(f"{USAGE}: no switch table kSwitches[] = {{{{L\"name\", ...}}, ...}}")
        schema = sources.schema_properties()
        if not schema:
            self.faults.append(f"{SCHEMA}: no Setting entries")
        # The package's own properties beside the schema's, as the package
        # script makes them secure (public for a managed install too).
        script = read(os.path.join(root, PACKAGE_SCRIPT))
        m = re.search(r'secure="\$\("\$schema" properties\)((?:;[A-Z][A-Z0-9_]*)*)"', script)
        if not m:
            self.faults.append(f"{PACKAGE_SCRIPT}: no line secure=\"$(\"$schema\" properties);NAME;...\"")
        own = m.group(1).split(";")[1:] if m else []
        # The folder an administrator may choose; TARGETDIR is the root every package has.
        wxs = read(os.path.join(root, PACKAGE_SOURCE))
        folders = [d for d in re.findall(r'<Directory Id="([A-Z][A-Z0-9_]*)"', wxs) if d != "TARGETDIR"]
        self.properties = set(schema) | set(own) | set(folders)


def load(root, files=None, guide_text=None, readme_text=None):
    sources = Sources(files if files is not None else product_files(root))
    properties = package_properties(root, sources)
    guide = Document(GUIDE, guide_text if guide_text is not None else read(os.path.join(root, GUIDE)))
    readme = Document(README, readme_text if readme_text is not None else read(os.path.join(root, README)))
    return sources, properties, guide, readme, Package(root, sources)


# ------------------------------------------------------------------ self-test


def self_test(root, errors):
    """Each fault put in must be found; the tree as it is must pass."""
    files = product_files(root)
    guide_text = read(os.path.join(root, GUIDE))
    readme_text = read(os.path.join(root, README))
    first_entry = Document(GUIDE, guide_text).section_entries(LOG_LIST)[0][1]

    def change_code(old, new):
        def apply(f, g, r):
            path = next(p for p, t in f.items() if old in t)
            f = dict(f)
            f[path] = f[path].replace(old, new, 1)
            return f, g, r
        return apply

    def change_guide(old, new):
        def apply(f, g, r):
            assert old in g, old
            return f, g.replace(old, new, 1), r
        return apply

    def change_readme(old, new):
        def apply(f, g, r):
            assert old in r, old
            return f, g, r.replace(old, new, 1)
        return apply

    cases = [
        ("a quoted log line changed in the code",
         change_code('WriteLog(L"Остановка 1c...")', 'WriteLog(L"Остановка клиента 1c...")'), "Остановка 1c..."),
        ("a log line's Latin c made Cyrillic in the guide",
         change_guide("`Старт 1c...`", "`Старт 1с...`"), "Latin and Cyrillic"),
        ("a new log line the guide lacks",
         change_code('WriteLog(L"Termination");', 'WriteLog(L"Termination"); WriteLog(L"Новая строка журнала");'),
         "Новая строка журнала"),
        ("a line from a named text the guide lacks",
         change_code('WriteLog(L"Termination");', 'constexpr wchar_t kNamed[] = L"Именованная строка"; WriteLog(kNamed);'),
         "Именованная строка"),
        ("a line built by a helper changed",
         change_code("Не удалось запустить 1с: ", "Не запустился 1с: "), "Не запустился 1с"),
        ("an entry of the log list dropped",
         change_guide(f"- `{first_entry}`", f"- {first_entry}"), first_entry.split("<")[0].strip()[:20]),
        ("a sample line that no entry matches",
         change_guide(" : Termination\n", " : Terminating\n"), "Terminating"),
        ("a switch that does not exist",
         change_guide("Service.exe /install /silent", "Service.exe /install /quiet"), "/quiet"),
        ("a switch that does not exist, in a quote over a line break",
         change_guide("\n## ", "\nСм. `Service.exe /install\n/quiet`.\n\n## "), "/quiet"),
        ("a package property that does not exist",
         change_guide("BASEPATH=\"D:", "BASEFOLDER=\"D:"), "BASEFOLDER"),
        ("an exit code no program returns",
         change_guide("Код выхода: 0", "Код выхода: 7 — никогда, 0"), "exit code 7"),
        ("a service exit code the service never reports",
         change_guide("WIN32_EXIT_CODE : 1067", "WIN32_EXIT_CODE : 1068"), "1068"),
        ("a link to a section that is gone",
         change_guide("(#предел-остановки)", "(#предел-ожидания)"), "#предел-ожидания"),
        ("a line too long for Notepad",
         change_guide("\n## ", "\n" + "слово " * 40 + "\n\n## "), f"more than {MAX_LINE}"),
        ("a log line with a Latin c the note does not name",
         change_guide("В строках «Старт 1c...», ", "В строках "), "does not name the log line `Старт 1c...`"),
        ("a property dropped from the README's list",
         change_readme("`KEEPDAYS` (each", "(each"), "the list of package properties lacks KEEPDAYS"),
        ("a property the package lacks in the README's list",
         change_readme("`INSTANCE`,", "`INSTANCE`, `INSTALLDIR`,"), "names INSTALLDIR, which is not one"),
        ("a property renamed in the schema",
         change_code('L"KEEPDAYS"', 'L"LOGDAYS"'), "lacks LOGDAYS"),
        ("a property the guide's table lacks",
         change_guide("| `INSTALLFOLDER` |", "| `INSTALL_FOLDER` |"), "the property table lacks INSTALLFOLDER"),
        ("a switch added to the usage",
         change_code('{L"status", 0,', '{L"probe", 0, L"  /probe", }, {L"status", 0,'),
         "the list of switches lacks probe"),
        ("a switch the usage does not have in the README's list",
         change_readme("`/status`,", "`/status`, `/state`,"), "names state, which is not one"),
        ("a package's file name of another version",
         change_guide("Service1C-<версия>.msi /qn BINPATH", "Service1C-1.0.0.msi /qn BINPATH"),
         "Service1C-1.0.0.msi is not this version's package"),
    ]
    failed = 0
    base = check(*load(root, files, guide_text, readme_text), errors)
    with tempfile.TemporaryDirectory() as folder:
        rendered = render(root, folder)
    if isinstance(rendered, str):
        print(rendered)
        return 1
    guide = Document(GUIDE, guide_text)
    if base or check_rendered(*rendered, guide):
        print("the tree itself does not pass; run without --self-test to see why")
        return 1

    def report(name, expected, faults):
        if any(expected in fault for fault in faults):
            print(f"found: {name}")
            return 0
        print(f"NOT FOUND: {name}: expected a fault with \"{expected}\", got:")
        for fault in faults:
            print("\t" + fault)
        return 1

    for name, apply, expected in cases:
        failed += report(name, expected, check(*load(root, *apply(files, guide_text, readme_text)), errors))

    # The shipped guide, changed as a converter of our own or a changed
    # pandoc call would leave it.
    html_text, txt = rendered
    first_prose = next(line for line in txt.decode("utf-8-sig").split("\r\n") if len(line) > 150 and " " in line)
    cut = first_prose.index(" ", 80)
    wrapped = first_prose[:cut] + "\r\n" + first_prose[cut + 1 :]
    shipped_cases = [
        ("guide.html without its charset", html_text.replace('<meta charset="utf-8" />', ""), txt, "charset"),
        ("a link of guide.html to an anchor that is gone", html_text.replace('id="шаги"', 'id="шаг"'), txt,
         "the link #шаги leads to no anchor"),
        ("a section the table of contents does not reach",
         html_text.replace('href="#шаги"', 'href="#что-скачать"', 1), txt, 'no link to the section "Шаги"'),
        ("bold marks left in guide.txt", html_text, txt.replace("Шаги".encode(), "**Шаги**".encode(), 1),
         "a bold mark"),
        ("a code span's backticks left in guide.txt", html_text,
         txt.replace("Service.exe — сама".encode(), "`Service.exe` — сама".encode(), 1), "a backtick"),
        ("a table row with bars in guide.txt", html_text, txt.replace(b"\r\n\r\n", b"\r\n\r\n| a | b |\r\n\r\n", 1),
         "a table row's bars"),
        ("a paragraph hard-wrapped in guide.txt", html_text, txt.replace(first_prose.encode(), wrapped.encode(), 1),
         "a paragraph broken over lines"),
        ("guide.txt with bare LF line ends", html_text, txt.replace(b"\r\n", b"\n"), "without CR"),
    ]
    for name, h, t, expected in shipped_cases:
        failed += report(name, expected, check_rendered(h, t, guide))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--winerror")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    errors = error_names(args.winerror)
    if args.winerror and not errors:
        print(f"{args.winerror}: no ERROR_ numbers read")
        return 1
    if args.self_test:
        return self_test(args.root, errors)
    faults = check(*load(args.root), errors)
    with tempfile.TemporaryDirectory() as folder:
        rendered = render(args.root, folder)
    faults += [rendered] if isinstance(rendered, str) else check_rendered(*rendered, load(args.root)[2])
    for fault in faults:
        print(fault)
    if faults:
        print(f"\n{len(faults)} faults: the documents and the sources disagree. Change the documents, "
              "never a text the programs write.")
        return 1
    print("the documents agree with the sources")
    return 0


if __name__ == "__main__":
    sys.exit(main())
