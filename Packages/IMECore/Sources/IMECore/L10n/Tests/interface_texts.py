#!/usr/bin/env python3
"""Lists the interface texts of the sources that a string table lacks.

An interface text is the Chinese source text handed to L() or LS(): a string literal written in
the call (adjacent literals joined), or, when the call takes a variable, every Chinese literal of
the array that the variable runs over in the same file (`for (const auto& m : modes) L(m.title)`
finds `modes[] = {...}`). Calls whose argument cannot be followed that way are listed as notes;
their texts are checked where they are enumerated (ShippedTables_test.cpp).

Usage: interface_texts.py SOURCE_ROOT RESOURCES_FOLDER
Prints the missing texts per table with where each is used, and exits 1 when any is missing.
"""

from __future__ import annotations

import dataclasses
import os
import re
import sys
from pathlib import Path

# The folders whose programs show interface texts; tests, fuzz targets and tools are not shown.
SOURCE_FOLDERS = ("MacIME", "MacApp", "MacShared", "Packages", "Platform", "Frontend")
SKIPPED_FOLDERS = {"Tests", "Testing", "build"}
SOURCE_SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
LANGUAGES = ("zh-Hans", "zh-Hant", "en", "ja", "ko", "es", "fr")
TABLE_FILE = "Localizable.strings"

_HAN = re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]")
_IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
_SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", '"': '"', "'": "'", "\\": "\\",
                   "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}


class ScanError(Exception):
    pass


@dataclasses.dataclass(frozen=True)
class Use:
    text: str
    path: str
    line: int


@dataclasses.dataclass(frozen=True)
class Unfollowed:
    expression: str
    path: str
    line: int


# ---------------------------------------------------------------------------------------------
# C++ sources


@dataclasses.dataclass
class _Token:
    kind: str  # "string", "identifier", "punct", "other"
    value: str
    offset: int


def _decode_cpp_escapes(body: str) -> str:
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1] if i + 1 < len(body) else ""
        if n in _SIMPLE_ESCAPES:
            out.append(_SIMPLE_ESCAPES[n])
            i += 2
        elif n in "uU":
            width = 4 if n == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        elif n == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(body[i + 2:j], 16)))
            i = j
        else:
            out.append(n)
            i += 2
    return "".join(out)


def _skip_blank(text: str, i: int) -> int:
    """The offset of the first character at or after i that is neither white space nor inside a
    comment; both file kinds comment alike."""
    n = len(text)
    while i < n:
        if text[i].isspace():
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            if end < 0:
                raise ScanError("unterminated comment")
            i = end + 2
        else:
            break
    return i


def tokenize(source: str) -> list[_Token]:
    """C++ tokens, enough for calls and initialisers: comments dropped, string literals decoded
    (raw and prefixed literals included), character literals skipped."""
    tokens: list[_Token] = []
    i = 0
    n = len(source)
    while True:
        i = _skip_blank(source, i)
        if i >= n:
            break
        c = source[i]
        if c == "#" and _at_line_start(source, i):
            # A preprocessor line (an #include's <...> or "..." is no interface text).
            while True:
                end = source.find("\n", i)
                if end < 0:
                    i = n
                    break
                if source[end - 1] != "\\":
                    i = end
                    break
                i = end + 1
        elif c == '"' or (c in "uUL8R" and _literal_prefix(source, i) is not None):
            start = i
            prefix_len, raw = _literal_prefix(source, i) if c != '"' else (0, False)
            i += prefix_len
            if raw:
                open_paren = source.index("(", i)
                delimiter = source[i + 1:open_paren]
                close = source.find(")" + delimiter + '"', open_paren)
                if close < 0:
                    raise ScanError("unterminated raw string")
                tokens.append(_Token("string", source[open_paren + 1:close], start))
                i = close + len(delimiter) + 2
            else:
                j = i + 1
                while j < n and source[j] != '"':
                    if source[j] == "\\":
                        j += 1
                    elif source[j] == "\n":
                        raise ScanError("unterminated string")
                    j += 1
                if j >= n:
                    raise ScanError("unterminated string")
                tokens.append(_Token("string", _decode_cpp_escapes(source[i + 1:j]), start))
                i = j + 1
        elif c == "'":
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            tokens.append(_Token("other", source[i:j + 1], i))
            i = j + 1
        elif c.isalpha() or c == "_":
            m = _IDENTIFIER.match(source, i)
            tokens.append(_Token("identifier", m.group(0), i))
            i = m.end()
        elif c.isdigit():
            j = i
            # Digit separators (1'000) and suffixes stay inside the number.
            while j < n and (source[j].isalnum() or source[j] in "._'"):
                j += 1
            tokens.append(_Token("other", source[i:j], i))
            i = j
        elif source.startswith("::", i) or source.startswith("->", i):
            tokens.append(_Token("punct", source[i:i + 2], i))
            i += 2
        else:
            tokens.append(_Token("punct", c, i))
            i += 1
    return tokens


def _at_line_start(source: str, i: int) -> bool:
    line_start = source.rfind("\n", 0, i) + 1
    return source[line_start:i].strip() == ""


def _literal_prefix(source: str, i: int):
    """(length of the prefix before the quote, raw) when a string literal starts at i."""
    for prefix in ("u8R", "uR", "UR", "LR", "R", "u8", "u", "U", "L"):
        if source.startswith(prefix + '"', i):
            if i > 0 and (source[i - 1].isalnum() or source[i - 1] == "_"):
                return None
            return len(prefix), prefix.endswith("R")
    return None


def _line_of(source: str, offset: int) -> int:
    return source.count("\n", 0, offset) + 1


def _matching(tokens: list[_Token], open_index: int) -> int:
    """The index of the bracket closing the one at open_index."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for k in range(open_index, len(tokens)):
        t = tokens[k]
        if t.kind != "punct":
            continue
        if t.value in pairs:
            stack.append(pairs[t.value])
        elif t.value in (")", "]", "}"):
            if not stack or stack.pop() != t.value:
                raise ScanError(f"unbalanced brackets near offset {t.offset}")
            if not stack:
                return k
    raise ScanError("unbalanced brackets at the end")


def _is_call_of_l(tokens: list[_Token], k: int) -> bool:
    t = tokens[k]
    if t.kind != "identifier" or t.value not in ("L", "LS"):
        return False
    if k + 1 >= len(tokens) or tokens[k + 1].value != "(":
        return False
    # A member or a declaration of that name is not the lookup.
    if k > 0 and tokens[k - 1].value in (".", "->"):
        return False
    if k > 0 and tokens[k - 1].kind == "identifier" and tokens[k - 1].value not in (
            "return", "co_return", "case", "throw"):
        return False
    return True


def _han_literals(tokens: list[_Token], first: int, last: int) -> list[_Token]:
    return [t for t in tokens[first:last + 1] if t.kind == "string" and _HAN.search(t.value)]


def _table_of(tokens: list[_Token], call_index: int, root: str) -> list[_Token] | None:
    """The Chinese literals of the array or constant that `root` names or runs over, declared
    before the call in the same file; None when there is none."""
    name = root
    # for (<declaration> root : table)
    for k in range(call_index - 1, 2, -1):
        t = tokens[k]
        if t.kind == "identifier" and t.value == root and tokens[k + 1].value == ":" and \
                k + 2 < call_index and tokens[k + 2].kind == "identifier":
            # Walk back to "for (" to be sure it is a range-for.
            j = k - 1
            while j > 0 and tokens[j].value not in (";", "{", "}", "("):
                j -= 1
            if tokens[j].value == "(" and tokens[j - 1].value == "for":
                name = tokens[k + 2].value
                break
    for k in range(call_index - 1, -1, -1):
        t = tokens[k]
        if t.kind != "identifier" or t.value != name:
            continue
        j = k + 1
        if j < len(tokens) and tokens[j].value == "[":
            j = _matching(tokens, j) + 1
        if j < len(tokens) and tokens[j].value == "=":
            j += 1
        if j < len(tokens) and tokens[j].value == "{":
            return _han_literals(tokens, j, _matching(tokens, j))
        if j < len(tokens) and tokens[j].kind == "string" and tokens[j - 1].value == "=":
            last = j
            while last + 1 < len(tokens) and tokens[last + 1].kind == "string":
                last += 1
            joined = _Token("string", "".join(t.value for t in tokens[j:last + 1]),
                            tokens[j].offset)
            return [joined] if _HAN.search(joined.value) else []
    return None


def scan_source(path: str, source: str) -> tuple[list[Use], list[Unfollowed]]:
    tokens = tokenize(source)
    uses: list[Use] = []
    unfollowed: list[Unfollowed] = []
    for k in range(len(tokens)):
        if not _is_call_of_l(tokens, k):
            continue
        close = _matching(tokens, k + 1)
        # The first argument: up to a top-level comma or the closing parenthesis.
        end = k + 2
        depth = 0
        while end < close:
            v = tokens[end].value if tokens[end].kind == "punct" else ""
            if v in ("(", "[", "{"):
                depth += 1
            elif v in (")", "]", "}"):
                depth -= 1
            elif v == "," and depth == 0:
                break
            end += 1
        argument = tokens[k + 2:end]
        line = _line_of(source, tokens[k].offset)
        if argument and all(t.kind == "string" for t in argument):
            uses.append(Use("".join(t.value for t in argument), path, line))
            continue
        expression = " ".join(t.value for t in argument)
        roots = [t for t in argument if t.kind == "identifier" and t.value not in ("std", "string",
                                                                                "string_view")]
        table = _table_of(tokens, k, roots[0].value) if roots else None
        if table is None:
            unfollowed.append(Unfollowed(expression, path, line))
            continue
        for literal in table:
            uses.append(Use(literal.value, path, _line_of(source, literal.offset)))
    return uses, unfollowed


def source_files(root: Path):
    for folder in SOURCE_FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for directory, subdirectories, files in os.walk(base):
            subdirectories[:] = sorted(d for d in subdirectories if d not in SKIPPED_FOLDERS)
            for name in sorted(files):
                if Path(name).suffix in SOURCE_SUFFIXES:
                    yield Path(directory) / name


def scan_tree(root: Path) -> tuple[list[Use], list[Unfollowed]]:
    uses: list[Use] = []
    unfollowed: list[Unfollowed] = []
    for path in source_files(root):
        relative = str(path.relative_to(root))
        try:
            found, missed = scan_source(relative, path.read_text(encoding="utf-8"))
        except (ScanError, UnicodeDecodeError, ValueError) as error:
            raise ScanError(f"{relative}: {error}") from error
        uses += found
        unfollowed += missed
    return uses, unfollowed


# ---------------------------------------------------------------------------------------------
# String tables (format: strings-text-format.md beside the reader)


_STRINGS_ESCAPES = {'"': '"', "\\": "\\", "'": "'", "n": "\n", "r": "\r", "t": "\t", "0": "\0"}


def _strings_tokens(text: str):
    i = 0
    n = len(text)
    while True:
        i = _skip_blank(text, i)
        if i >= n:
            break
        c = text[i]
        if c == '"':
            out = []
            j = i + 1
            while True:
                if j >= n:
                    raise ScanError("unterminated string")
                if text[j] == '"':
                    break
                if text[j] == "\\":
                    e = text[j + 1:j + 2]
                    if e in _STRINGS_ESCAPES:
                        out.append(_STRINGS_ESCAPES[e])
                        j += 2
                    elif e in ("u", "U"):
                        unit = int(text[j + 2:j + 6], 16)
                        j += 6
                        if 0xD800 <= unit < 0xDC00 and text[j:j + 2] in ("\\u", "\\U"):
                            low = int(text[j + 2:j + 6], 16)
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)
                            j += 6
                        out.append(chr(unit))
                    else:
                        raise ScanError(f"bad escape \\{e}")
                else:
                    out.append(text[j])
                    j += 1
            yield ("string", "".join(out))
            i = j + 1
        elif c in "=;":
            yield ("punct", c)
            i += 1
        else:
            raise ScanError(f"unexpected {c!r}")


def table_keys(text: str) -> set[str]:
    keys: set[str] = set()
    tokens = list(_strings_tokens(text.lstrip("\ufeff")))
    k = 0
    while k < len(tokens):
        kind, key = tokens[k]
        if kind != "string":
            raise ScanError("an entry must start with a quoted key")
        if k + 1 < len(tokens) and tokens[k + 1] == ("punct", ";"):
            keys.add(key)
            k += 2
        elif k + 3 < len(tokens) and tokens[k + 1] == ("punct", "=") and \
                tokens[k + 2][0] == "string" and tokens[k + 3] == ("punct", ";"):
            keys.add(key)
            k += 4
        else:
            raise ScanError(f"malformed entry for {key!r}")
    return keys


def missing_texts(uses: list[Use], keys: set[str]) -> dict[str, list[Use]]:
    missing: dict[str, list[Use]] = {}
    for use in uses:
        if use.text not in keys:
            missing.setdefault(use.text, []).append(use)
    return missing


def _escape_for_table(text: str) -> str:
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-3], file=sys.stderr)
        return 2
    root, resources = Path(argv[1]), Path(argv[2])
    try:
        uses, unfollowed = scan_tree(root)
    except ScanError as error:
        print(f"cannot scan the sources: {error}")
        return 2
    texts = {use.text for use in uses}
    print(f"{len(texts)} interface texts in {len({u.path for u in uses})} files")
    for note in unfollowed:
        print(f"note: {note.path}:{note.line}: L/LS({note.expression}) is not followed here")
    failed = 0
    for language in LANGUAGES:
        table = resources / f"{language}.lproj" / TABLE_FILE
        try:
            keys = table_keys(table.read_text(encoding="utf-8"))
        except (OSError, UnicodeDecodeError, ScanError, ValueError) as error:
            print(f"{language}: cannot read {table}: {error}")
            failed += 1
            continue
        missing = missing_texts(uses, keys)
        if not missing:
            print(f"{language}: all {len(texts)} texts present")
            continue
        failed += 1
        print(f"{language}: {len(missing)} texts missing from {table}:")
        for text in sorted(missing, key=lambda t: (missing[t][0].path, missing[t][0].line)):
            where = ", ".join(f"{u.path}:{u.line}" for u in missing[text])
            print(f'"{_escape_for_table(text)}";  // {where}')
    summary = f"tables: {len(LANGUAGES) - failed} passed, {failed} failed"
    print(summary)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
