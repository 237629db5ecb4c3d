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
import re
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


def header_numbers(path):
    """NAME -> value of each `constexpr int NAME = N;` and enumerator `NAME = N,`."""
    text = open(path, encoding="utf-8").read()
    found = dict(re.findall(r"constexpr int (\w+) = (-?\d+);", text))
    found.update(re.findall(r"^\s+(CW_FIG_\w+) = (\d+),", text, re.M))
    return {name: int(value) for name, value in found.items()}


def camel(name):
    first, *rest = name.lower().split("_")
    return first + "".join(part.capitalize() for part in rest)


def check_numbers(web, scripts):
    """The scripts name the core's statuses, figures and modes, and the bitmap
    reader's statuses, by the numbers of the C++ headers: each one must be
    the header's, so that a renumbering there cannot leave the page behind."""
    numbers = header_numbers(f"{web}/corvane_web.h")
    numbers.update(header_numbers(f"{web}/../src/bitmap/bitmap.h"))
    faults = []
    for name, text in scripts.items():
        for constant, value in re.findall(r"\bconst ((?:BMP|CW)_\w+) = (-?\d+);", text):
            if numbers.get(constant) != int(value):
                faults.append(f"{name}: {constant} = {value}, the header's is {numbers.get(constant)}")
    api = scripts["core_api.js"]
    block = re.search(r"const CW = \{(.*?)\};", api, re.S)
    statuses = re.findall(r"(\w+): (-?\d+)", block.group(1)) if block else []
    for key, value in statuses:
        if numbers.get("CW_" + key) != int(value):
            faults.append(f"core_api.js: CW.{key} = {value}, the header's is {numbers.get('CW_' + key)}")
    figures = re.search(r"const FIGURES = \[(.*?)\];", api, re.S)
    listed = re.findall(r"'(\w+)'", figures.group(1)) if figures else []
    wanted = sorted((v, camel(k[len("CW_FIG_"):])) for k, v in numbers.items()
                    if k.startswith("CW_FIG_") and k != "CW_FIG_COUNT")
    if listed != [figure for _, figure in wanted]:
        faults.append(f"core_api.js: FIGURES {listed} are not corvane_web.h's {[f for _, f in wanted]}")
    modes = re.search(r"enum class FitMode \{([^}]*)\}", open(f"{web}/../src/fit/place.h").read())
    fit_modes = re.search(r"const FIT_MODES = \[([^\]]*)\]", api)
    if not modes or not fit_modes or re.findall(r"'(\w+)'", fit_modes.group(1)) != [
            m.strip().lower() for m in modes.group(1).split(",")]:
        faults.append("core_api.js: FIT_MODES are not FitMode's, in its order")
    if not statuses or not listed:
        faults.append("core_api.js: no CW statuses or FIGURES found")
    if faults:
        sys.exit("assemble.py: " + "\nassemble.py: ".join(faults))


def main():
    web, core_js, out = sys.argv[1:4]
    read = lambda name: open(f"{web}/{name}", encoding="utf-8").read()
    check_numbers(web, {name: read(name) for name in PAGE_PARTS + ("core_api.js", "worker.js")})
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
