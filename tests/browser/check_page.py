"""Checks the demo crate's rendered docs in headless Chromium and takes the
screenshots that the README shows.

What a reader of the page must see: one list item per documented feature, in
manifest order; the default marker in italics beside exactly the features
that `default` enables; the `#!` headings as headings; no raw `##` or `#!`
left in the text; the crate's own text after the list as a paragraph of its
own, not swallowed by the last list item; on the page written with
`feature_label`, every feature as a badge; and, on the page written with
`enables` and `implied_defaults`, each feature's "Enables ..." paragraph
inside its own list item and the "via" marker in italics with the member of
`default` as code.
"""

import argparse
import json
import sys
import tomllib
from pathlib import Path

import cdp


def documented(manifest_text):
    """The names that `##` comments document, and the `#!` headings.

    A deliberately small reading of the demo manifest, independent of the
    crate's own scanner: a run of `##` lines documents the next key line or
    the name after the last "." of the next table header.
    """
    names, headings = [], []
    pending = False
    for raw in manifest_text.splitlines():
        line = raw.strip()
        if line == "##" or line.startswith("## "):
            pending = True
        elif line.startswith("#! #"):
            headings.append(line[2:].strip().lstrip("#").strip())
        elif line.startswith("#"):
            continue
        elif line.startswith("["):
            table = line[1 : line.index("]")].strip()
            if pending:
                names.append(table.rsplit(".", 1)[1].strip())
                pending = False
        elif pending and "=" in line:
            names.append(line.split("=", 1)[0].strip().strip('"'))
            pending = False
    return names, headings


def implied_defaults(features):
    """What is on by default only through a member of `default`: a map from
    ("feature" or "dependency", name) to the first member, in the order of
    `default`, that reaches it.

    Cargo's reading of a value list: a plain name turns on that feature (an
    optional dependency's implicit one too) and what it lists in turn;
    `dep:NAME` and `NAME/feature` turn on the dependency; `NAME?/feature`
    does not. Written apart from the crate's walk, so that the two can
    disagree.
    """
    via = {}
    walked = set()
    for member in features.get("default", []):
        pending = [member]
        while pending:
            item = pending.pop()
            if item.startswith("dep:"):
                via.setdefault(("dependency", item[4:]), member)
            elif "/" in item:
                dependency = item.split("/", 1)[0]
                if not dependency.endswith("?"):
                    via.setdefault(("dependency", dependency), member)
            else:
                via.setdefault(("feature", item), member)
                via.setdefault(("dependency", item), member)
                if item in features and item not in walked:
                    walked.add(item)
                    pending.extend(features[item])
    default = set(features.get("default", []))
    return {key: member for key, member in via.items() if key[1] not in default}


MACRO_LINE = "#![doc = varnhold::varnhold!()]"


def text_after_list(lib_source):
    """The first paragraph of the `//!` lines below the macro line of a
    crate's src/lib.rs, as a reader sees it (code spans without their
    backticks, white space as single blanks); None when there is none.
    """
    lines = lib_source.splitlines()
    starts = [i for i, line in enumerate(lines) if line.strip() == MACRO_LINE]
    if not starts:
        return None
    paragraph = []
    for line in lines[starts[0] + 1 :]:
        if not line.startswith("//!"):
            break
        text = line[3:].strip()
        if text:
            paragraph.append(text)
        elif paragraph:
            break
    return " ".join(" ".join(paragraph).replace("`", "").split()) or None


# Runs in the page: what the crate's doc block shows, as plain data.
READ_DOCBLOCK = r"""
(() => {
  const block = document.querySelector('.top-doc .docblock')
             || document.querySelector('#main-content > .docblock');
  if (!block) return null;
  const visible = (el) => {
    const style = getComputedStyle(el), rect = el.getBoundingClientRect();
    return style.display !== 'none' && style.visibility !== 'hidden'
        && rect.width > 0 && rect.height > 0;
  };
  const paragraph = block.querySelector('p');
  const items = [...block.querySelectorAll('li')].map((li) => {
    const code = li.querySelector('code');
    const marker = [...li.querySelectorAll('em')]
      .find((em) => em.textContent.trim() === '(enabled by default)');
    const badge = li.querySelector('span.stab.portability');
    return {
      name: code ? code.textContent : null,
      visible: visible(li),
      marker: marker ? getComputedStyle(marker).fontStyle : null,
      badge: badge ? {
        text: badge.textContent,
        background: getComputedStyle(badge).backgroundColor,
      } : null,
    };
  });
  const headings = [...block.querySelectorAll('h1,h2,h3,h4,h5,h6')].map((h) => ({
    tag: h.tagName.toLowerCase(),
    text: h.textContent.replace(/^\u00a7/, '').trim(),
    visible: visible(h),
    fontSize: parseFloat(getComputedStyle(h).fontSize),
  }));
  // The page title above the doc block belongs in the picture too.
  const heading = document.querySelector('.main-heading') || block;
  const top = heading.getBoundingClientRect().top + window.scrollY;
  const bottom = block.getBoundingClientRect().bottom + window.scrollY;
  const left = Math.min(heading.getBoundingClientRect().left,
                        block.getBoundingClientRect().left) + window.scrollX;
  const right = block.getBoundingClientRect().right + window.scrollX;
  return {
    items,
    headings,
    paragraphFontSize: paragraph ? parseFloat(getComputedStyle(paragraph).fontSize) : 0,
    rawMarkers: /(^|\n)\s*#[#!]/.test(block.innerText),
    clip: {x: Math.max(0, left - 16), y: Math.max(0, top - 16),
           width: right - Math.max(0, left - 16) + 16,
           height: bottom - Math.max(0, top - 16) + 16},
  };
})()
"""


# Runs in the page: what follows the last feature list of the doc block, and
# whether a list item holds the text given (the argument, a JSON string).
READ_AFTER_LIST = r"""
((expected) => {
  const block = document.querySelector('.top-doc .docblock')
             || document.querySelector('#main-content > .docblock');
  if (!block) return null;
  // White space as single blanks, rustdoc's curly quotes as straight ones.
  const normal = (text) => text.replace(/\s+/g, ' ').trim()
    .replace(/[\u2018\u2019]/g, "'").replace(/[\u201c\u201d]/g, '"');
  const lists = [...block.children].filter((el) => el.tagName === 'UL');
  const last = lists.length ? lists[lists.length - 1] : null;
  const next = last ? last.nextElementSibling : null;
  return {
    lists: lists.length,
    next: next ? {tag: next.tagName.toLowerCase(), text: normal(next.textContent)} : null,
    inItem: [...block.querySelectorAll('li')]
      .some((li) => normal(li.textContent).includes(expected)),
  };
})(%s)
"""


# Runs in the page: for each list item of the doc block, its paragraphs, the
# "Enables" paragraphs anywhere in it and its markers; and "Enables" text that
# stands outside every list item.
READ_FULL = r"""
(() => {
  const block = document.querySelector('.top-doc .docblock')
             || document.querySelector('#main-content > .docblock');
  if (!block) return null;
  const normal = (text) => text.replace(/\s+/g, ' ').trim();
  const tags = (el) => [...el.children].map((c) => c.tagName.toLowerCase());
  const items = [...block.querySelectorAll('li')].map((li) => {
    const label = li.querySelector('code');
    const paragraphs = [...li.children].filter((el) => el.tagName === 'P');
    const enables = [...li.querySelectorAll('p')]
      .filter((p) => normal(p.textContent).startsWith('Enables'));
    return {
      name: label ? label.textContent : null,
      text: normal(li.textContent),
      children: tags(li),
      paragraphs: paragraphs.map((p) => normal(p.textContent)),
      enables: enables.map((p) => ({
        text: normal(p.textContent),
        inItem: p.parentElement === li,
        index: paragraphs.indexOf(p),
        last: li.lastElementChild === p,
        children: tags(p),
        codes: [...p.children].filter((c) => c.tagName === 'CODE')
          .map((c) => c.textContent),
      })),
      markers: [...li.querySelectorAll('em')]
        .filter((em) => normal(em.textContent).startsWith('(enabled by default'))
        .map((em) => ({
          text: normal(em.textContent),
          children: tags(em),
          codes: [...em.children].filter((c) => c.tagName === 'CODE')
            .map((c) => c.textContent),
          fontStyle: getComputedStyle(em).fontStyle,
        })),
    };
  });
  const stray = [...block.querySelectorAll('p, div, blockquote, pre')]
    .filter((el) => !el.closest('li') && /\bEnables\b/.test(el.textContent))
    .map((el) => ({tag: el.tagName.toLowerCase(), text: normal(el.textContent)}));
  return {items, stray};
})()
"""


FRAME = r"""
(() => {
  const clip = %s, frame = document.createElement('div');
  Object.assign(frame.style, {
    position: 'absolute', left: clip.x + 'px', top: clip.y + 'px',
    width: clip.width + 'px', height: clip.height + 'px',
    border: '1px solid #d0d7de', borderRadius: '6px', boxSizing: 'border-box',
    pointerEvents: 'none', zIndex: 1000,
  });
  document.body.appendChild(frame);
  return true;
})()
"""


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {what}")
        else:
            self.failed += 1
            print(f"FAIL {what}" + (f": {detail}" if detail else ""))


def check_text_after_list(checks, page, expected):
    checks.check(expected is not None,
                 f"the demo's src/lib.rs has `//!` text below {MACRO_LINE}")
    if expected is None:
        return
    seen = page.evaluate(READ_AFTER_LIST % json.dumps(expected))
    checks.check(bool(seen and seen["lists"]), "the doc block holds the feature list")
    if not seen or not seen["lists"]:
        return
    checks.check(seen["next"] == {"tag": "p", "text": expected},
                 "the text after the list is the paragraph that follows the list",
                 f"after the list: {json.dumps(seen['next'])}, expected {expected!r}")
    checks.check(not seen["inItem"],
                 "the text after the list is not inside a list item",
                 "a list item holds it: Markdown continued the item")


def check_list_page(checks, page, names, defaults, headings, after_list):
    check_text_after_list(checks, page, after_list)
    seen = page.evaluate(READ_DOCBLOCK)
    checks.check(seen is not None, "the crate page has a doc block")
    if seen is None:
        return None
    items = seen["items"]
    got = [item["name"] for item in items]
    checks.check(got == names, "one list item per documented feature, in order",
                 f"page {got}, manifest {names}")
    checks.check(all(item["visible"] for item in items), "every list item is visible")
    marked = [item["name"] for item in items if item["marker"]]
    checks.check(marked == [n for n in names if n in defaults],
                 "the default marker stands beside exactly the default features",
                 f"marked {marked}, default {sorted(defaults)}")
    styles = {item["name"]: item["marker"] for item in items if item["marker"]}
    checks.check(bool(styles) and all(s == "italic" for s in styles.values()),
                 "the default marker is rendered in italics", json.dumps(styles))
    for text in headings:
        found = [h for h in seen["headings"] if h["text"] == text]
        checks.check(bool(found), f"the #! heading {text!r} is a heading element",
                     json.dumps(seen["headings"]))
        if found:
            h = found[0]
            checks.check(h["visible"] and h["fontSize"] > seen["paragraphFontSize"],
                         f"the heading {text!r} ({h['tag']}) is visible and larger than body text",
                         json.dumps(h))
    checks.check(not seen["rawMarkers"], "no raw ## or #! is left in the text")
    return seen["clip"]


def check_label_page(checks, page, names):
    seen = page.evaluate(READ_DOCBLOCK)
    checks.check(seen is not None, "the feature_label page has a doc block")
    if seen is None:
        return None
    badges = [item["badge"] for item in seen["items"]]
    checks.check([b and b["text"] for b in badges] == names,
                 "feature_label: every list item is a badge with the feature's name",
                 json.dumps(badges))
    transparent = ("rgba(0, 0, 0, 0)", "transparent")
    checks.check(all(b and b["background"] not in transparent for b in badges),
                 "feature_label: the badges are drawn with a background",
                 json.dumps(badges))
    return seen["clip"]


def check_full_page(checks, page, names, features, headings):
    """The page written with `enables = true, implied_defaults = true`."""
    seen = page.evaluate(READ_DOCBLOCK)
    full = page.evaluate(READ_FULL)
    checks.check(seen is not None and full is not None,
                 "the enables/implied_defaults page has a doc block")
    if seen is None or full is None:
        return None
    items = full["items"]
    got = [item["name"] for item in items]
    checks.check(len(items) == len(names) and got == names,
                 "enables: one list item per documented feature, in order",
                 f"{len(items)} items {got}, manifest {names}")
    checks.check(all(item["visible"] for item in seen["items"]),
                 "enables: every list item is visible")

    lists = {name: features[name] for name in names if features.get(name)}
    empty = [name for name in names if name in features and not features[name]]
    # Without both kinds in the manifest these checks would prove nothing.
    checks.check(bool(lists) and bool(empty),
                 "the demo documents features with a value list and features with an empty one",
                 f"with a list {sorted(lists)}, empty {empty}")
    for item in items:
        name, enables = item["name"], item["enables"]
        if name not in lists:
            checks.check(not enables,
                         f"enables: {name!r}, whose value list is empty or absent, has no Enables paragraph",
                         json.dumps(item))
            continue
        expected = "Enables " + ", ".join(lists[name]) + "."
        para = enables[0] if len(enables) == 1 else None
        checks.check(para is not None,
                     f"enables: the item of {name!r} has one paragraph that begins with \"Enables\"",
                     f"children {item['children']}, paragraphs {json.dumps(item['paragraphs'])}")
        if para is None:
            continue
        checks.check(para["inItem"] and para["last"] and para["index"] >= 1,
                     f"enables: the Enables paragraph of {name!r} is a <p> of its <li>, after the description",
                     json.dumps({"children": item["children"], "enables": para}))
        checks.check(para["text"] == expected,
                     f"enables: the Enables paragraph of {name!r} reads {expected!r}",
                     f"it reads {para['text']!r}")
        checks.check(para["codes"] == lists[name] and para["children"] == ["code"] * len(lists[name]),
                     f"enables: each item of the value list of {name!r} is a <code> of its own",
                     f"codes {para['codes']}, children {para['children']}")
        description = item["paragraphs"][0] if item["paragraphs"] else ""
        checks.check(description.startswith(name) and "Enables" not in description,
                     f"enables: the first paragraph of {name!r} holds the label and description, no Enables text",
                     json.dumps(item["paragraphs"]))
    checks.check(not full["stray"], "enables: no Enables text stands outside a list item",
                 json.dumps(full["stray"]))

    defaults = set(features.get("default", []))
    via = implied_defaults(features)
    expected_via = {}
    for name in names:
        kind = "feature" if name in features else "dependency"
        if name not in defaults and (kind, name) in via:
            expected_via[name] = via[kind, name]
    checks.check(bool(expected_via),
                 "the demo has an entry that is on by default only through another feature",
                 f"default {sorted(defaults)}")
    for item in items:
        name, markers = item["name"], item["markers"]
        texts = [m["text"] for m in markers]
        if name in defaults:
            checks.check(texts == ["(enabled by default)"],
                         f"implied_defaults: {name!r}, named by default, keeps \"(enabled by default)\"",
                         json.dumps(markers))
        elif name in expected_via:
            member = expected_via[name]
            marker = f"(enabled by default via {member})"
            ok = (len(markers) == 1 and markers[0]["text"] == marker
                  and markers[0]["children"] == ["code"] and markers[0]["codes"] == [member]
                  and markers[0]["fontStyle"] == "italic")
            checks.check(ok, f"implied_defaults: {name!r} has an italic <em>{marker[:-(len(member) + 1)]}"
                             f"<code>{member}</code>)</em>",
                         json.dumps(markers))
        else:
            checks.check(not markers, f"implied_defaults: {name!r}, off by default, has no marker",
                         json.dumps(markers))
    for text in headings:
        checks.check(any(h["text"] == text and h["visible"] for h in seen["headings"]),
                     f"enables: the #! heading {text!r} is a visible heading element",
                     json.dumps(seen["headings"]))
    checks.check(not seen["rawMarkers"], "enables: no raw ## or #! is left in the text")
    return seen["clip"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--manifest", required=True, type=Path)
    parser.add_argument("--lib", type=Path,
                        help="the crate's src/lib.rs (default: beside the manifest)")
    parser.add_argument("--docs", required=True, type=Path,
                        help="the crate's rustdoc folder (holding index.html)")
    parser.add_argument("--label-page", default="features/index.html")
    parser.add_argument("--full-page", default="features_in_full/index.html",
                        help="the page written with enables and implied_defaults")
    parser.add_argument("--screenshots", required=True, type=Path,
                        help="where the README's pictures go")
    parser.add_argument("--check-screenshots", type=Path,
                        help="where pictures that the README does not show go"
                             " (default: --screenshots)")
    args = parser.parse_args()

    text = args.manifest.read_text()
    names, headings = documented(text)
    features = tomllib.loads(text).get("features", {})
    defaults = set(features.get("default", []))
    lib = args.lib or args.manifest.parent / "src" / "lib.rs"
    after_list = text_after_list(lib.read_text())
    more_shots = args.check_screenshots or args.screenshots
    for folder in (args.screenshots, more_shots):
        folder.mkdir(parents=True, exist_ok=True)
    checks = Checks()
    with cdp.Browser(args.chromium) as browser:
        for path, check, shot in (
            ("index.html", lambda p: check_list_page(checks, p, names, defaults, headings, after_list),
             args.screenshots / "feature-list.png"),
            (args.label_page, lambda p: check_label_page(checks, p, names),
             args.screenshots / "feature-label.png"),
            (args.full_page, lambda p: check_full_page(checks, p, names, features, headings),
             more_shots / "features-in-full.png"),
        ):
            page = browser.open((args.docs / path).resolve().as_uri())
            clip = check(page)
            if clip:
                # A thin frame, so that the picture stands apart from a white
                # README; drawn after the checks, over the page.
                page.evaluate(FRAME % json.dumps(clip))
                shot.write_bytes(page.screenshot(clip))
                print(f"     screenshot: {shot}")
    print(f"rendered page: {checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
