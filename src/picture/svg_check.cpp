// SPDX-License-Identifier: MIT
// The SVG check (svg_check.h) on libxml2's SAX2 parser: the document is read
// once, as events, without a tree, and the parse stops at the first verdict.
#include "picture/svg_check.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/svg_text.h"


namespace {

using namespace svg_text;

// Runs an SVG through libxml2 as a stream of events and keeps the first verdict that forbids
// rendering it. check_document installs the callbacks and hangs a State on the parser context,
// where they find the bounds and the result. Attributes are checked as elements start, style
// sheets once their element closes, and instructions and entity declarations as they come.
// References end up in reference, which may lead back into check_document for an SVG held in a
// data: URL. Nested documents have their own State but share one element count.
constexpr size_t SHOWN = 60;        // characters of a reference shown in a message
// The outermost document has depth 0, so an SVG at depth 4 may still hold a PNG, JPEG or GIF but
// no further SVG.
constexpr int MAX_NESTING = 4;      // SVG pictures inside SVG pictures
constexpr double DPI = 72;          // as the decoder draws: an inch is 72 pixels
constexpr double FONT_SIZE = 12;    // what em and ex are relative to
constexpr const char* SVG_NS = "http://www.w3.org/2000/svg";

// One per parsed document, living on check_document's stack for the length of the parse. The
// pointers are borrowed, not owned.
struct State {
  int depth = 0;              // SVG pictures this one is nested in
  // Points to the counter owned by check_svg, so MAX_SVG_ELEMENTS limits the document and its
  // nested pictures together.
  int32_t* elements = nullptr;
  int32_t max_side = 0;
  int64_t max_pixels = 0;
  SvgCheck* check = nullptr;
  xmlParserCtxtPtr ctxt = nullptr;
  bool root_seen = false;
  int in_style = 0;           // depth inside <style> elements
  // A parser may deliver one run of text in several pieces; joining them keeps a "url(" that is
  // split between two calls in one piece.
  std::string style_text;
};

// The SAX user data is the parser context itself, as xmlSAX2EntityDecl needs, so the State travels
// in its _private field.
State* state_of(void* ctx) {
  return static_cast<State*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

// Later calls change nothing, so callers may report without asking whether a verdict already
// stands. The text is cut to SHOWN bytes.
void verdict(State* s, SvgVerdict v, const std::string& what) {
  if (s->check->verdict != SvgVerdict::OK) return;
  s->check->verdict = v;
  s->check->what = what.substr(0, SHOWN);
  xmlStopParser(s->ctxt);
}

int check_document(const uint8_t* data, size_t size, int depth, int32_t* elements,
                   int32_t max_side, int64_t max_pixels, SvgCheck* check);

// A data: URL's picture: one the renderer hands to the loader of its
// declared type, that type on the list (PNG, JPEG, GIF); or an SVG, which
// must pass these rules itself. True when it may be loaded.
bool nested_picture_allowed(State* s, const std::string& url) {
  const size_t comma = url.find(',');
  if (comma == std::string::npos) return false;
  // The caller has matched the five characters of "data:". For
  // "data:image/svg+xml;charset=utf-8;base64,..." the head runs up to the comma, the type is
  // "image/svg+xml", and the last parameter selects base64.
  const std::string head = lower(url.substr(5, comma - 5));
  const std::string type = trim(head.substr(0, head.find(';')));
  // The declared type alone decides here; the bytes are not looked at.
  if (type == "image/png" || type == "image/jpeg" || type == "image/jpg" || type == "image/gif") {
    return true;
  }
  if (type != "image/svg+xml" || s->depth >= MAX_NESTING) return false;
  const bool base64 = head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0;
  std::vector<uint8_t> bytes;
  if (base64) {
    if (decode_base64(url.substr(comma + 1), &bytes) != 0) return false;
  } else {
    decode_percent(url.substr(comma + 1), &bytes);
  }
  SvgCheck inner;
  check_document(bytes.data(), bytes.size(), s->depth + 1, s->elements, s->max_side,
                 s->max_pixels, &inner);
  if (inner.verdict == SvgVerdict::OK) return true;
  // A nested refusal becomes this document's own, so the message names the inner cause. NOT_XML is
  // left to reference, which reports the URL as OUTSIDE; after a verdict set here, that second
  // report has no effect.
  if (inner.verdict != SvgVerdict::NOT_XML) verdict(s, inner.verdict, inner.what);
  return false;
}

// A reference: inside the document ("#id"), a nested picture on the list,
// or a refusal with the reference as it reads.
void reference(State* s, const std::string& text) {
  const std::string ref = trim(text);
  // An empty reference does not pass this test and is refused as OUTSIDE.
  if (!ref.empty() && ref[0] == '#') return;
  if (lower(ref.substr(0, 5)) == "data:" && nested_picture_allowed(s, ref)) return;
  verdict(s, SvgVerdict::OUTSIDE, ref);
}

// The references of CSS text: every url(), and in a style sheet every
// @import.
void css_references(State* s, const std::string& css, bool sheet) {
  // Comments and escapes are removed before the search, so "u\72l(" is found as "url(". lower
  // changes bytes in place, so an offset found in folded holds in plain too.
  const std::string plain = css_plain(css);
  const std::string folded = lower(plain);
  const size_t import = sheet ? folded.find("@import") : std::string::npos;
  if (import != std::string::npos) {
    // With no semicolon the rest of the sheet is taken as the rule.
    const size_t end = plain.find(';', import);
    verdict(s, SvgVerdict::OUTSIDE,
            trim(plain.substr(import, end == std::string::npos ? end : end - import)));
    return;
  }
  for (size_t at = 0; s->check->verdict == SvgVerdict::OK &&
                      (at = folded.find("url(", at)) != std::string::npos;) {
    size_t i = at + 4;
    while (i < plain.size() && is_space(plain[i])) ++i;
    std::string ref;
    // A quoted reference runs to the matching quote and may contain spaces or ")"; a bare one ends
    // at either. Both end at the end of the text if nothing closes them.
    if (i < plain.size() && (plain[i] == '"' || plain[i] == '\'')) {
      const char quote = plain[i++];
      while (i < plain.size() && plain[i] != quote) ref += plain[i++];
    } else {
      while (i < plain.size() && plain[i] != ')' && !is_space(plain[i])) ref += plain[i++];
    }
    reference(s, ref);
    // Goes on after the reference, so "url(" inside a quoted one is not taken for another.
    at = i;
  }
}

// A length as the renderer takes it, in pixels; NAN when it is no length,
// INFINITY when its number overflows.
double length_px(const std::string& text, bool* relative) {
  const std::string t = trim(text);
  *relative = false;
  if (t.empty()) return NAN;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return NAN;
  // Space between number and unit is accepted: "10 px" is 10.
  const std::string unit = lower(trim(end));
  double scale;
  if (unit.empty() || unit == "px") scale = 1;
  else if (unit == "in") scale = DPI;
  else if (unit == "cm") scale = DPI / 2.54;
  else if (unit == "mm") scale = DPI / 25.4;
  else if (unit == "pt") scale = DPI / 72;
  else if (unit == "pc") scale = DPI / 6;
  else if (unit == "em") scale = FONT_SIZE;
  else if (unit == "ex") scale = FONT_SIZE / 2;
  else if (unit == "%") {
    *relative = true;
    // A percentage counts as no length, which lets root_size turn to the viewBox.
    return NAN;
  } else {
    return NAN;
  }
  // "2.54cm" gives 72. strtod also reads "inf" and "nan"; both become INFINITY, since NAN would
  // tell the caller that no length was given, and the bounds would be passed over.
  return std::isfinite(v) ? v * scale : INFINITY;
}

// NAN counts as beyond, so a side that may be unknown has to be tested with isnan first.
bool beyond(double v, int32_t max_side) { return !std::isfinite(v) || std::fabs(v) > max_side; }

// Runs of separators give no empty parts: "0, 0 100,50" yields four.
std::vector<std::string> split_numbers(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (is_space(c) || c == ',') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The root element's size, by the bounds.
void root_size(State* s, const std::string* width, const std::string* height,
               const std::string* view_box) {
  std::string w_text, h_text;
  double w = NAN, h = NAN;
  bool relative;
  // The text is kept only when the length is usable, so that a refusal shows the size as written
  // in the file.
  if (width != nullptr && !std::isnan(w = length_px(*width, &relative))) w_text = trim(*width);
  if (height != nullptr && !std::isnan(h = length_px(*height, &relative))) h_text = trim(*height);
  if (view_box != nullptr) {
    const std::vector<std::string> parts = split_numbers(*view_box);
    double vb[4] = {0, 0, 0, 0};
    // A viewBox with another count of parts, or with a part that is not wholly a number, is
    // ignored rather than refused.
    bool numbers = parts.size() == 4;
    for (size_t i = 0; numbers && i < 4; ++i) {
      char* end = nullptr;
      vb[i] = std::strtod(parts[i].c_str(), &end);
      numbers = *end == '\0';
    }
    if (numbers) {
      for (int i = 0; i < 4; ++i) {
        // Any non-finite part refuses the document, even when width and height are both given.
        if (!std::isfinite(vb[i])) {
          verdict(s, SvgVerdict::TOO_LARGE, parts[2] + " x " + parts[3]);
          return;
        }
      }
      // Each side falls back by itself: width "100%", height "50" and viewBox "0 0 300 200" give
      // 300 x 50.
      if (std::isnan(w)) {
        w = vb[2];
        w_text = parts[2];
      }
      if (std::isnan(h)) {
        h = vb[3];
        h_text = parts[3];
      }
    }
  }
  // With a side unknown the area cannot be judged, so only a known side is held to the bound; with
  // neither known the document passes this step.
  if (std::isnan(w) || std::isnan(h)) {
    if ((!std::isnan(w) && beyond(w, s->max_side)) || (!std::isnan(h) && beyond(h, s->max_side))) {
      verdict(s, SvgVerdict::TOO_LARGE, (w_text.empty() ? "?" : w_text) + " x " +
                                            (h_text.empty() ? "?" : h_text));
    }
    return;
  }
  // The sides are checked first, and the area is computed in double, where a large product does
  // not wrap as an integer would.
  if (beyond(w, s->max_side) || beyond(h, s->max_side) ||
      std::fabs(w) * std::fabs(h) > static_cast<double>(s->max_pixels)) {
    verdict(s, SvgVerdict::TOO_LARGE, w_text + " x " + h_text);
  }
}

// libxml2 hands over attribute values as a begin and an end pointer, without a terminating zero.
std::string text_of(const xmlChar* begin, const xmlChar* end) {
  return std::string(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
}

bool name_is(const xmlChar* name, const char* want) {
  return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), want) == 0;
}

void on_start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int,
              const xmlChar**, int nb_attributes, int, const xmlChar** attributes) {
  State* s = state_of(ctx);
  if (s->check->verdict != SvgVerdict::OK) return;
  // The element numbered 200,000 passes and the next is refused.
  if (++*s->elements > MAX_SVG_ELEMENTS) {
    verdict(s, SvgVerdict::TOO_MANY, "");
    return;
  }
  // An "a" from a foreign namespace is not a link, so its href is checked like any other.
  const bool link = name_is(localname, "a") && (uri == nullptr || name_is(uri, SVG_NS));
  const bool root = !s->root_seen;
  s->root_seen = true;
  std::string width, height, view_box;
  bool has_width = false, has_height = false, has_view_box = false;
  for (int i = 0; i < nb_attributes && s->check->verdict == SvgVerdict::OK; ++i) {
    // SAX2 passes five pointers for each attribute: local name, prefix, namespace URI, and the
    // value's begin and end. The local name leaves out the prefix, so "xlink:href" is matched as
    // "href".
    const xmlChar* const* a = attributes + 5 * i;
    const std::string value = text_of(a[3], a[4]);
    // Any case: the renderer reads only "href", but a refusal costs nothing
    // where a careless reader might take "HREF" for it.
    if (lower(reinterpret_cast<const char*>(a[0])) == "href") {
      if (!link) reference(s, value);
      continue;
    }
    if (a[2] != nullptr) continue;  // another namespace's: never read by the renderer
    css_references(s, value, false);
    if (root && name_is(a[0], "width")) {
      width = value;
      has_width = true;
    } else if (root && name_is(a[0], "height")) {
      height = value;
      has_height = true;
    } else if (root && name_is(a[0], "viewBox")) {
      view_box = value;
      has_view_box = true;
    }
  }
  // Waits for the whole attribute list, as viewBox may stand before or after width and height. A
  // null pointer marks an absent attribute, as distinct from an empty one.
  if (root && s->check->verdict == SvgVerdict::OK) {
    root_size(s, has_width ? &width : nullptr, has_height ? &height : nullptr,
              has_view_box ? &view_box : nullptr);
  }
  if (name_is(localname, "style")) ++s->in_style;
}

void on_end(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
  State* s = state_of(ctx);
  if (!name_is(localname, "style") || s->in_style == 0) return;
  // Only the outermost closing tag triggers the check, so nested style elements are judged as one
  // sheet; clearing the text keeps it out of the next sheet.
  if (--s->in_style == 0) {
    css_references(s, s->style_text, true);
    s->style_text.clear();
  }
}

void on_text(void* ctx, const xmlChar* text, int n) {
  State* s = state_of(ctx);
  if (s->in_style > 0) {
    s->style_text.append(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
  }
}

// The instruction is refused with or without an href; the search below only finds what to show.
// From href="a.css" type="text/css" it takes a.css.
void on_instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (!name_is(target, "xml-stylesheet")) return;
  const std::string text = data != nullptr ? reinterpret_cast<const char*>(data) : "";
  const size_t href = text.find("href");
  std::string what = "<?xml-stylesheet";
  if (href != std::string::npos) {
    const size_t quote = text.find_first_of("\"'", href);
    if (quote != std::string::npos) {
      const size_t close = text.find(text[quote], quote + 1);
      what = text.substr(quote + 1, close == std::string::npos ? close : close - quote - 1);
    }
  }
  verdict(state_of(ctx), SvgVerdict::OUTSIDE, what);
}

// External declarations are refused at the declaration, whether or not the entity is used.
// Internal ones go on to libxml2's own handler, which must store them for their references to be
// expanded.
void on_entity(void* ctx, const xmlChar* name, int type, const xmlChar* public_id,
               const xmlChar* system_id, xmlChar* content) {
  State* s = state_of(ctx);
  if (type == XML_EXTERNAL_GENERAL_PARSED_ENTITY || type == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
      type == XML_EXTERNAL_PARAMETER_ENTITY || system_id != nullptr) {
    std::string what = "<!ENTITY ";
    if (type == XML_EXTERNAL_PARAMETER_ENTITY || type == XML_INTERNAL_PARAMETER_ENTITY) what += "% ";
    what += reinterpret_cast<const char*>(name);
    if (public_id != nullptr) {
      what += std::string(" PUBLIC \"") + reinterpret_cast<const char*>(public_id) + "\"";
    } else {
      what += " SYSTEM";
    }
    if (system_id != nullptr) {
      what += std::string(" \"") + reinterpret_cast<const char*>(system_id) + "\"";
    }
    verdict(s, SvgVerdict::OUTSIDE, what + ">");
    return;
  }
  xmlSAX2EntityDecl(ctx, name, type, public_id, system_id, content);
}

// Nothing outside the document is ever read by the check itself.
xmlParserInputPtr no_entity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

xmlParserInputPtr no_loader(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Warnings and recoverable errors are let through. The message bypasses verdict, so it is not cut
// to SHOWN.
void on_error(void* ctx, xmlError* error) {
  if (error == nullptr || error->level != XML_ERR_FATAL || ctx == nullptr) return;
  State* s = state_of(ctx);
  if (s->check->verdict != SvgVerdict::OK) return;
  std::string message = error->message != nullptr ? error->message : "not well-formed";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  s->check->verdict = SvgVerdict::NOT_XML;
  s->check->what = "line " + std::to_string(error->line) + ": " + message;
}

int check_document(const uint8_t* data, size_t size, int depth, int32_t* elements,
                   int32_t max_side, int64_t max_pixels, SvgCheck* check) {
  *check = SvgCheck{};
  // The parser takes the size as an int, so a larger one must be turned away before the cast.
  if (size > static_cast<size_t>(INT_MAX)) {
    check->verdict = SvgVerdict::NOT_XML;
    check->what = "larger than the parser reads";
    return 1;
  }
  // This libxml2 setting holds for the whole process, not just for this parser context.
  xmlSetExternalEntityLoader(no_loader);
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(data),
                                                    static_cast<int>(size));
  if (ctxt == nullptr || ctxt->sax == nullptr) {
    if (ctxt != nullptr) xmlFreeParserCtxt(ctxt);
    check->verdict = SvgVerdict::NOT_XML;
    check->what = "no memory for the parser";
    return 1;
  }
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  // Fills in the default SAX2 handlers first. Those not replaced below still do their work, such
  // as creating the document that holds internal entities.
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = on_start;
  sax.endElementNs = on_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;
  sax.ignorableWhitespace = on_text;
  sax.processingInstruction = on_instruction;
  sax.entityDecl = on_entity;
  sax.resolveEntity = no_entity;
  sax.externalSubset = nullptr;
  sax.comment = nullptr;
  sax.serror = on_error;
  sax.error = nullptr;
  sax.warning = nullptr;
  sax.fatalError = nullptr;
  // Copies the contents into the context's own handler block, so the context still frees what it
  // allocated.
  std::memcpy(ctxt->sax, &sax, sizeof sax);
  State state;
  state.depth = depth;
  state.elements = elements;
  state.max_side = max_side;
  state.max_pixels = max_pixels;
  state.check = check;
  state.ctxt = ctxt;
  ctxt->_private = &state;
  // NOENT expands entities, so a reference built from one is seen in full; DTDATTR reports
  // attribute defaults from the document's DTD, so an href supplied that way is checked as well.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_DTDATTR |
                              XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseDocument(ctxt);
  // Asked only while no verdict stands: a parse stopped by verdict ends early and must keep its
  // own reason.
  if (check->verdict == SvgVerdict::OK && !ctxt->wellFormed) {
    check->verdict = SvgVerdict::NOT_XML;
    check->what = "not well-formed";
  }
  if (check->verdict == SvgVerdict::OK && !state.root_seen) {
    check->verdict = SvgVerdict::NOT_XML;
    check->what = "no element";
  }
  // Freeing the parser context does not free its document, so that has to go first.
  if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return check->verdict == SvgVerdict::OK ? 0 : 1;
}

}  // namespace

int check_svg(const uint8_t* data, size_t size, int32_t max_side, int64_t max_pixels,
              SvgCheck* check) {
  int32_t elements = 0;
  return check_document(data, size, 0, &elements, max_side, max_pixels, check);
}

int svg_outside_reference(const uint8_t* data, size_t size, std::string* what) {
  SvgCheck check;
  // The widest bounds keep ordinary sizes from ending the parse before a reference is met. *what
  // is written only when 1 is returned.
  check_svg(data, size, INT32_MAX, INT64_MAX, &check);
  if (check.verdict != SvgVerdict::OUTSIDE) return 0;
  *what = check.what;
  return 1;
}
