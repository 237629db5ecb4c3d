#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Puts the page together: web/index.html with the style sheet, the page's
script, and the worker's script (the core module, its JavaScript calls and
the worker) inlined, and a Content-Security-Policy that allows exactly the
inline script and style, WebAssembly, a worker from a blob URL, and nothing
from anywhere else.

    assemble.py WEB_DIR CORE_JS OUT_HTML
"""
import base64
import hashlib
import sys


def sha256(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


# The page's script, in the order it runs: page.js sets up the page's state
# and its handlers; the others hold functions it calls.
PAGE_PARTS = ("page.js", "page_text.js", "page_results.js", "page_framing.js")


def inline(text, what):
    # Nothing inside may end the element that holds it.
    for closing in ("</script", "</style", "<!--"):
        if closing in text.lower():
            sys.exit(f"assemble.py: {what} holds {closing!r}; it cannot be inlined")
    return text


def main():
    web, core_js, out = sys.argv[1:4]
    read = lambda name: open(f"{web}/{name}", encoding="utf-8").read()
    style = inline(read("style.css"), "style.css")
    # The page's script: its parts joined into one function body, one scope.
    parts = "\n".join(read(name) for name in PAGE_PARTS)
    page = inline("'use strict';\n(function () {\n" + parts + "})();\n", "the page's script")
    with open(core_js, encoding="utf-8") as f:
        core = f.read()
    worker = inline("\n".join([core, read("core_api.js"), read("worker.js")]), "the worker")
    csp = "; ".join([
        "default-src 'none'",
        f"script-src {sha256(page)} 'wasm-unsafe-eval'",
        f"style-src {sha256(style)}",
        "worker-src blob:",
        "img-src blob:",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    html = read("index.html")
    for key, value in (("@CSP@", csp), ("@STYLE@", style), ("@WORKER@", worker), ("@PAGE@", page)):
        if html.count(key) != 1:
            sys.exit(f"assemble.py: index.html must hold {key} once")
        html = html.replace(key, value)
    with open(out, "w", encoding="utf-8") as f:
        f.write(html)


if __name__ == "__main__":
    main()
