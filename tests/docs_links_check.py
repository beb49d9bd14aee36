"""Every link of the user documentation leads somewhere: each relative link or
image in README.md and docs/*.md names a file of the repository, and each
#anchor a heading of the page it points to (GitHub's heading anchors). A link
to an address outside the repository is refused too: the pages stand on their
own. Prints one line per broken link and exits 1 when there is any.

Usage: /usr/bin/python3 tests/docs_links_check.py SOURCE_DIR
"""
import argparse
import glob
import os
import re
import sys
import unicodedata

INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+\"[^\"]*\")?\s*$")
HTML = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*\"([^\"]*)\"", re.I)
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")


def prose_lines(text: str, blank_code: bool = True) -> list[tuple[int, str]]:
    """The lines outside code blocks, numbered from 1, with code spans blanked
    unless told otherwise (a link written inside code is an example, not a
    link)."""
    lines = []
    fence = None
    previous_blank = True
    in_indented = False
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.lstrip()
        if fence is not None:
            if stripped.startswith(fence):
                fence = None
            previous_blank = False
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = stripped[:3]
            continue
        blank = not stripped
        indented = line.startswith("    ") or line.startswith("\t")
        in_indented = indented and not blank and (previous_blank or in_indented)
        previous_blank = blank
        if in_indented:
            continue
        lines.append((number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line) if blank_code else line))
    return lines


def slug(heading: str) -> str:
    """GitHub's anchor of a heading: its text in lower case, links reduced to
    their text, everything but letters, digits, blanks, hyphens and
    underscores dropped, blanks turned into hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).lower()
    kept = []
    for ch in text:
        if ch in " -_" or unicodedata.category(ch)[0] in "LN":
            kept.append("-" if ch == " " else ch)
    return "".join(kept)


def anchors(path: str) -> set[str]:
    """The anchors of a page's headings; a repeated heading gets -1, -2, ..."""
    seen: dict[str, int] = {}
    found = set()
    with open(path, encoding="utf-8") as f:
        for _, line in prose_lines(f.read(), blank_code=False):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def links(text: str) -> list[tuple[int, str]]:
    found = []
    for number, line in prose_lines(text):
        for pattern in (INLINE, HTML):
            found += [(number, m.group(1)) for m in pattern.finditer(line)]
        match = DEFINITION.match(line)
        if match:
            found.append((number, match.group(1)))
    return found


def check_page(root: str, page: str) -> list[str]:
    problems = []
    with open(page, encoding="utf-8") as f:
        text = f.read()
    shown = os.path.relpath(page, root)
    for number, target in links(text):
        where = f"{shown}:{number}: {target or '(empty)'}"
        if not target:
            problems.append(f"{where}: the link names nothing")
            continue
        if SCHEME.match(target):
            problems.append(f"{where}: links outside the repository")
            continue
        path, _, fragment = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if os.path.commonpath([os.path.realpath(resolved), os.path.realpath(root)]) != os.path.realpath(root):
            problems.append(f"{where}: leads outside the repository")
            continue
        if not os.path.exists(resolved):
            problems.append(f"{where}: no such file")
            continue
        if fragment:
            if not resolved.endswith(".md") or os.path.isdir(resolved):
                problems.append(f"{where}: an anchor on a file that is not a page")
            elif fragment not in anchors(resolved):
                problems.append(f"{where}: no heading with the anchor #{fragment}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source", help="the repository's top folder")
    root = os.path.abspath(parser.parse_args().source)
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    problems = []
    for page in pages:
        if not os.path.isfile(page):
            problems.append(f"{os.path.relpath(page, root)}: missing")
            continue
        problems += check_page(root, page)
    for problem in problems:
        print(problem)
    if problems:
        print(f"docs_links_check: {len(problems)} broken link(s) in {len(pages)} pages")
        return 1
    print(f"docs_links_check: every link of {len(pages)} pages resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
