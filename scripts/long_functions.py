#!/usr/bin/env python3
"""Lists functions in C++ sources longer than a limit (default 80 lines) that give no reason.

A function may be long when a comment just above it (within the three lines before its first
line) starts with "Long:" and says why. The scan is a brace matcher, not a parser: comments,
strings and character literals are blanked, and a brace block counts as a function body when
the text before it ends in a parameter list (optionally followed by qualifiers, a trailing
return type or a constructor's initialiser list). Lambdas and blocks inside a function belong
to it.

  scripts/long_functions.py [--limit N] [--all] [PATH...]   (default PATH: src)

Prints "file:line: name: N lines" per function; exits 1 if any function without a reason is
over the limit (--all also lists those that give one).
"""
import argparse
import os
import re
import sys

CONTROL = {"if", "for", "while", "switch", "catch", "do", "else", "try", "return", "sizeof", "alignof",
           "decltype", "noexcept", "static_assert", "requires"}
CONTAINER = re.compile(r"\b(namespace|class|struct|union|enum)\b[^()]*$")
REASON = re.compile(r"^\s*(//|/\*|\*)\s*Long:")


def blank(text):
    """Comments, strings and char literals become spaces; newlines stay, so lines still count."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is no literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() and \
                    text[i - 1].isdigit():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def head_of(code, brace):
    """The text before a '{' back to the previous ';', '{' or '}' (preprocessor lines dropped)."""
    i = brace - 1
    depth = 0
    while i >= 0:
        c = code[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
        elif depth == 0 and c in ";{}":
            break
        i -= 1
    head = code[i + 1:brace]
    return "\n".join(l for l in head.split("\n") if not l.lstrip().startswith("#"))


def is_function(head):
    h = " ".join(head.split())
    if not h or CONTAINER.search(h) or h.endswith("=") or h.startswith("="):
        return None
    # Constructor initialiser lists: "X::X(args) : a_(1), b_{2}" -> cut at the top-level ':'.
    m = re.match(r"^(.*?\))\s*(const|noexcept|override|final|mutable|&|&&|\s)*(->[^{]*)?\s*(:\s*[^:].*)?$", h)
    if not m:
        return None
    sig = m.group(1)
    name_m = re.search(r"([~\w:<>]+(?:operator\s*[^\s(]+)?)\s*\($", sig[:sig.find("(") + 1]) if "(" in sig else None
    if not name_m:
        return None
    name = name_m.group(1)
    last = name.split("::")[-1]
    if last in CONTROL or re.search(r"\]\s*\($", sig[:sig.find("(") + 1]):
        return None
    if re.search(r"\]\s*(\([^)]*\))?\s*(mutable|constexpr|noexcept|->[^{]*)?\s*$", h):
        return None  # a lambda
    return name


def scan(path, limit):
    text = open(path, encoding="utf-8", errors="replace").read()
    code = blank(text)
    lines = text.split("\n")
    found = []
    stack = []  # for each open brace: is it a function body (and where it started)?
    inside = 0  # open function bodies
    parens = 0  # open parentheses: a brace in them (decltype(T{}), a default {}) is no body
    for i, c in enumerate(code):
        if c == "(":
            parens += 1
        elif c == ")":
            parens = max(0, parens - 1)
        elif c == "{":
            name = None if inside or parens else is_function(head_of(code, i))
            if name:
                head = head_of(code, i)
                first = code.count("\n", 0, i - len(head) + (len(head) - len(head.lstrip())))
                stack.append((name, first, code.count("\n", 0, i)))
                inside += 1
            else:
                stack.append(None)
        elif c == "}" and stack:
            top = stack.pop()
            if top:
                inside -= 1
                name, first, open_line = top
                length = code.count("\n", 0, i) - first + 1
                if length > limit:
                    reason = any(REASON.match(lines[k]) for k in range(max(0, first - 3), first) if k < len(lines))
                    found.append((path, first + 1, name, length, reason))
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--limit", type=int, default=80)
    ap.add_argument("--all", action="store_true", help="also list long functions that give a reason")
    ap.add_argument("paths", nargs="*", default=["src"])
    a = ap.parse_args()
    files = []
    for p in a.paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                files += [os.path.join(root, f) for f in names if f.endswith((".cpp", ".h", ".cc", ".hpp"))]
        else:
            files.append(p)
    bad = 0
    for f in sorted(files):
        for path, line, name, length, reason in scan(f, a.limit):
            if reason and not a.all:
                continue
            bad += 0 if reason else 1
            print(f"{path}:{line}: {name}: {length} lines{' (reason given)' if reason else ''}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
