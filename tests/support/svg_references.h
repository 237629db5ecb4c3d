// SPDX-License-Identifier: MIT
// SVG documents and the outside reference each holds, as an editor writes
// them: the cases that corvane-fit's check and the page's must both refuse,
// naming the reference, or both take.
#pragma once

struct SvgReferenceCase {
  const char* svg;
  const char* what;  // nullptr: none
};

inline constexpr SvgReferenceCase SVG_REFERENCE_CASES[] = {
    {"<svg xmlns='http://www.w3.org/2000/svg'><rect fill='url(#g)'/><use href='#a'/>"
     "<image href='data:image/png;base64,AAAA'/></svg>", nullptr},
    {"<svg><text>an href is a link</text></svg>", nullptr},
    {"<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\"><svg/>", nullptr},
    {"<svg xmlns='http://www.w3.org/2000/svg'><image href='a.png'/></svg>", "a.png"},
    {"<svg><image xlink:href=\"logo.png\"/></svg>", "logo.png"},
    {"<svg><image HREF = 'file:///etc/passwd'/></svg>", "file:///etc/passwd"},
    {"<svg><rect style=\"fill: url( 'pat.svg#p')\"/></svg>", "pat.svg#p"},
    {"<svg><rect fill=\"url(http://example.org/p.svg#a)\"/></svg>", "http://example.org/p.svg#a"},
    {"<svg><style>@import \"x.css\";</style></svg>", "@import \"x.css\""},
    {"<!DOCTYPE svg [<!ENTITY e SYSTEM \"/etc/hostname\">]><svg>&e;</svg>",
     "<!ENTITY e SYSTEM \"/etc/hostname\">"},
    {"<!DOCTYPE svg [<!ENTITY e PUBLIC \"-//x//EN\" \"e.xml\">]><svg>&e;</svg>",
     "<!ENTITY e PUBLIC \"-//x//EN\" \"e.xml\">"},
    {"<svg><xi:include href=\"other.svg\"/></svg>", "other.svg"},
};
