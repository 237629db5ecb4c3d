// SPDX-License-Identifier: MIT
// HEIF grids read from their boxes (heif_grid.h).
#include "picture/heif_grid.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// The subtraction runs only once at <= end is known, so neither side can wrap: room(10, 8, 2) is
// true, room(10, 8, 3) and room(10, 12, 0) are false.
bool room(size_t end, size_t at, size_t n) { return at <= end && end - at >= n; }

// Does no bounds check, so callers test the range first. n = 0 gives 0, which read_iloc relies on
// for fields of no width; more than 8 bytes would shift the first ones out. The bytes 01 02 give
// 258.
uint64_t load_be(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Compares exactly four bytes and needs no terminator, since Child::type has none; p must have
// four readable bytes.
bool is(const void* p, const char* type) { return std::memcmp(p, type, 4) == 0; }

// Reads big-endian numbers in order from [at, end); `ok` turns false once
// one does not fit, and every later read gives 0.
struct Reader {
  const uint8_t* p;
  size_t at, end;
  bool ok = true;
  // Because a failure sticks, callers read a run of fields and test ok once, while loops test it
  // each round so that a huge count in the file ends at the first missing byte. take(0) gives 0
  // and moves nothing.
  uint64_t take(size_t n) {
    if (!ok || !room(end, at, n)) {
      ok = false;
      return 0;
    }
    const uint64_t v = load_be(p + at, n);
    at += n;
    return v;
  }
};

// The boxes of a list, each whole (from its header) and by type.
struct Child {
  char type[4];
  // All three are offsets from the start of the file, not from the parent box, so they can be used
  // on p directly.
  size_t start, body, end;
};

// The box whose header starts at `at`, ending by `to`, into *c. False when
// its header or its size does not fit.
bool box_at(const uint8_t* p, size_t at, size_t to, Child* c) {
  if (!room(to, at, 8)) return false;
  uint64_t size = load_be(p + at, 4);
  size_t header = 8;
  // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the header 16
  // bytes long.
  if (size == 1) {
    if (!room(to, at, 16)) return false;
    size = load_be(p + at + 8, 8);
    header = 16;
  } else if (size == 0) {
    size = to - at;  // to the end
  }
  // The size counts the header too. Refusing a smaller one also guarantees that c->end lies past
  // `at`, without which the loops over boxes would not advance. The comparison is made in 64 bits,
  // before the cast below narrows the size.
  if (size < header || size > to - at) return false;
  std::memcpy(c->type, p + at + 4, 4);
  c->start = at;
  c->body = at + header;
  c->end = at + static_cast<size_t>(size);
  return true;
}

// Strict to the last byte: one to seven bytes left over fail the list. It appends to *out without
// clearing it, and an empty range succeeds with nothing added.
bool list_boxes(const uint8_t* p, size_t from, size_t to, std::vector<Child>* out) {
  for (size_t at = from; at < to;) {
    Child c;
    if (!box_at(p, at, to, &c)) return false;
    out->push_back(c);
    at = c.end;
  }
  return true;
}

// Filled piecemeal: iinf gives the type, iloc the place, ipma the properties, and whichever names
// an ID first creates the entry. An item may therefore have a type of four zeros or no location.
struct Item {
  char type[4] = {0, 0, 0, 0};
  int method = 0;
  uint64_t base = 0;
  std::vector<std::pair<uint64_t, uint64_t>> extents;  // offset, length
  std::vector<std::pair<uint32_t, bool>> properties;   // index (from 1), essential
  bool located = false;
};

struct Meta {
  uint32_t primary = 0;
  std::map<uint32_t, Item> items;
  std::map<uint32_t, std::vector<uint32_t>> tiles;  // dimg: grid -> tiles
  std::vector<uint32_t> auxiliary;                   // auxl: items for the primary
  // In ipco order, which is what gives each property its number: property n is properties[n - 1].
  std::vector<Child> properties;
  HeifBox idat;
  bool has_idat = false;
};

int damaged(std::string* why, const char* what) {
  *why = std::string("the HEIF file is damaged: ") + what;
  return HEIF_GRID_DAMAGED;
}

bool read_pitm(const uint8_t* p, const Child& c, Meta* m) {
  Reader r{p, c.body, c.end};
  const uint64_t version = r.take(1);
  r.take(3);
  m->primary = static_cast<uint32_t>(r.take(version == 0 ? 2 : 4));
  return r.ok;
}

bool read_iinf(const uint8_t* p, const Child& c, Meta* m) {
  Reader r{p, c.body, c.end};
  const uint64_t version = r.take(1);
  r.take(3);
  // The entry count is passed over; the boxes that follow are walked to the end of iinf instead.
  r.take(version == 0 ? 2 : 4);
  if (!r.ok) return false;
  std::vector<Child> entries;
  if (!list_boxes(p, r.at, c.end, &entries)) return false;
  for (const Child& e : entries) {
    if (!is(e.type, "infe")) continue;
    Reader f{p, e.body, e.end};
    const uint64_t v = f.take(1);
    f.take(3);
    if (v < 2) continue;  // no item type
    const uint32_t id = static_cast<uint32_t>(f.take(v == 2 ? 2 : 4));
    f.take(2);
    // The type is copied straight from the file and not through take, so it needs a bounds check
    // of its own.
    if (!f.ok || !room(e.end, f.at, 4)) return false;
    std::memcpy(m->items[id].type, p + f.at, 4);
  }
  return true;
}

bool read_iloc(const uint8_t* p, const Child& c, Meta* m) {
  Reader r{p, c.body, c.end};
  const uint64_t version = r.take(1);
  r.take(3);
  const uint64_t sizes = r.take(2);
  // Four widths in bytes are packed four bits each: 0x4480 means 4-byte offsets, 4-byte lengths,
  // 8-byte bases and no extent index. Version 0 has no index width, so its last four bits are
  // ignored.
  const size_t offset_size = sizes >> 12 & 15, length_size = sizes >> 8 & 15;
  const size_t base_size = sizes >> 4 & 15, index_size = version >= 1 ? (sizes & 15) : 0;
  for (size_t n : {offset_size, length_size, base_size, index_size}) {
    // A width of 0 leaves the field out and its value 0. Refusing the rest also keeps load_be
    // within 64 bits.
    if (n != 0 && n != 4 && n != 8) return false;
  }
  const uint64_t count = r.take(version < 2 ? 2 : 4);
  for (uint64_t i = 0; i < count && r.ok; ++i) {
    const uint32_t id = static_cast<uint32_t>(r.take(version < 2 ? 2 : 4));
    Item& item = m->items[id];
    // The low four bits say what offsets count from: 0 the file, 1 the body of idat. Other values
    // are kept here and refused by locate.
    item.method = version >= 1 ? static_cast<int>(r.take(2) & 15) : 0;
    r.take(2);  // data reference index
    item.base = r.take(base_size);
    const uint64_t extents = r.take(2);
    // An item listed twice keeps only its last entry's extents.
    item.extents.clear();
    for (uint64_t e = 0; e < extents && r.ok; ++e) {
      r.take(index_size);
      const uint64_t offset = r.take(offset_size);
      const uint64_t length = r.take(length_size);
      item.extents.emplace_back(offset, length);
    }
    item.located = true;
  }
  return r.ok;
}

bool read_iref(const uint8_t* p, const Child& c, Meta* m) {
  Reader r{p, c.body, c.end};
  const uint64_t version = r.take(1);
  r.take(3);
  if (!r.ok) return false;
  // The box's version sets the width of the IDs on both sides of a reference.
  const size_t id_size = version == 0 ? 2 : 4;
  std::vector<Child> refs;
  if (!list_boxes(p, r.at, c.end, &refs)) return false;
  for (const Child& ref : refs) {
    Reader f{p, ref.body, ref.end};
    const uint32_t from = static_cast<uint32_t>(f.take(id_size));
    const uint64_t count = f.take(2);
    std::vector<uint32_t> to;
    for (uint64_t i = 0; i < count && f.ok; ++i) to.push_back(static_cast<uint32_t>(f.take(id_size)));
    if (!f.ok) return false;
    // The order of the IDs is kept, because it is the order of the tiles, row by row. A second
    // dimg from the same item replaces the first.
    if (is(ref.type, "dimg")) m->tiles[from] = to;
    // An auxiliary image names the image it belongs to.
    if (is(ref.type, "auxl") && std::find(to.begin(), to.end(), m->primary) != to.end()) {
      m->auxiliary.push_back(from);
    }
  }
  return true;
}

bool read_iprp(const uint8_t* p, const Child& c, Meta* m) {
  std::vector<Child> parts;
  if (!list_boxes(p, c.body, c.end, &parts)) return false;
  for (const Child& part : parts) {
    if (is(part.type, "ipco")) {
      if (!list_boxes(p, part.body, part.end, &m->properties)) return false;
    } else if (is(part.type, "ipma")) {
      Reader r{p, part.body, part.end};
      const uint64_t version = r.take(1);
      const uint64_t flags = r.take(3);
      const uint64_t count = r.take(4);
      for (uint64_t i = 0; i < count && r.ok; ++i) {
        const uint32_t id = static_cast<uint32_t>(r.take(version < 1 ? 2 : 4));
        const uint64_t n = r.take(1);
        // Associations are appended in file order, and read_heif_grid applies the grid's turns and
        // mirrorings in that order.
        auto& list = m->items[id].properties;
        for (uint64_t k = 0; k < n && r.ok; ++k) {
          // The top bit marks the property essential and the rest is its number: 0x8003 in the
          // two-byte form and 0x83 in the one-byte form both mean property 3, essential.
          if (flags & 1) {
            const uint64_t v = r.take(2);
            list.emplace_back(static_cast<uint32_t>(v & 0x7FFF), (v & 0x8000) != 0);
          } else {
            const uint64_t v = r.take(1);
            list.emplace_back(static_cast<uint32_t>(v & 0x7F), (v & 0x80) != 0);
          }
        }
      }
      if (!r.ok) return false;
    }
  }
  return true;
}

// The EXIF orientations as 2 x 2 matrices on (x, y), y down: what each does
// to the stored picture to show it.
constexpr int EXIF[9][4] = {
    {0, 0, 0, 0},  {1, 0, 0, 1},  {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
    {0, 1, 1, 0},  {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},
};

// a, then b: b x a.
void then(int* a, const int* b) {
  // Worked out in r first, since each entry of a goes into two of the results. A quarter turn {0,
  // 1, -1, 0} followed by another gives {-1, 0, 0, -1}, a half turn, orientation 3.
  const int r[4] = {b[0] * a[0] + b[1] * a[2], b[0] * a[1] + b[1] * a[3],
                    b[2] * a[0] + b[3] * a[2], b[2] * a[1] + b[3] * a[3]};
  std::memcpy(a, r, sizeof r);
}

// Quarter turns and mirrorings combine into just the eight matrices of rows 1 to 8, so a matrix
// built by `then` from the identity finds its row. Row 0 is a filler that lets the orientation be
// the index.
int orientation_of(const int* m) {
  for (int o = 1; o <= 8; ++o) {
    if (std::equal(m, m + 4, EXIF[o])) return o;
  }
  return 1;
}

// The item's data in the file: within it, or within idat.
bool locate(const Meta& m, const Item& item, size_t size, std::vector<HeifExtent>* out) {
  // On false, *out may already hold some extents; both callers give up then.
  if (!item.located || item.extents.empty() || (item.method != 0 && item.method != 1) ||
      (item.method == 1 && !m.has_idat)) {
    return false;
  }
  const size_t start = item.method == 0 ? 0 : m.idat.body;
  const size_t end = item.method == 0 ? size : m.idat.end;
  for (const auto& [offset, length] : item.extents) {
    // base + offset can wrap in 64 bits, and a sum below the base shows that it did. The length is
    // compared with what remains after `from`, so no second sum can wrap. With idat's body at 100
    // to 108, offset 0 and length 8 give the extent at 100, while offset 4 and length 8 fail, as
    // only 4 bytes remain.
    const uint64_t from = item.base + offset;
    if (length == 0 || from < item.base || from > end - start || length > end - start - from) {
      return false;
    }
    out->push_back(HeifExtent{start + static_cast<size_t>(from), static_cast<size_t>(length)});
  }
  return true;
}

const Child* property(const Meta& m, uint32_t index) {
  return index >= 1 && index <= m.properties.size() ? &m.properties[index - 1] : nullptr;
}

// A tile's size from its ispe; false when it has none.
bool tile_size(const uint8_t* p, const Meta& m, const Item& item, int64_t* w, int64_t* h) {
  for (const auto& [index, essential] : item.properties) {
    const Child* c = property(m, index);
    // The 12 bytes are version and flags, then width and height of 32 bits each. The first usable
    // ispe wins; a zero side is left for read_heif_grid's final check.
    if (c != nullptr && is(c->type, "ispe") && room(c->end, c->body, 12)) {
      *w = static_cast<int64_t>(load_be(p + c->body + 4, 4));
      *h = static_cast<int64_t>(load_be(p + c->body + 8, 4));
      return true;
    }
  }
  return false;
}

// Writes only the low 32 bits of v, so a 64-bit number takes two calls, the first with v >> 32.
void put32(std::vector<uint8_t>* out, uint64_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}
void put16(std::vector<uint8_t>* out, uint64_t v) {
  out->push_back(static_cast<uint8_t>(v >> 8));
  out->push_back(static_cast<uint8_t>(v));
}
// The length is given because the strings passed here contain zero bytes.
void put(std::vector<uint8_t>* out, const char* bytes, size_t n) {
  out->insert(out->end(), bytes, bytes + n);
}

// Starts a box (a full box with `version` >= 0); end_box writes its size.
size_t begin_box(std::vector<uint8_t>* out, const char* type, int version = -1) {
  // Returned as an offset and not a pointer, since the vector may move as it grows. The size stays
  // zero until end_box.
  const size_t at = out->size();
  put32(out, 0);
  put(out, type, 4);
  if (version >= 0) put32(out, static_cast<uint64_t>(version) << 24);
  return at;
}
void end_box(std::vector<uint8_t>* out, size_t at) {
  // Counts everything written since begin_box, so a box is ended after its last child and before
  // its next sibling starts.
  const uint64_t size = out->size() - at;
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

}  // namespace

bool find_heif_box(const uint8_t* p, size_t from, size_t to, const char* type, HeifBox* found) {
  Child c;
  // Looser than list_boxes: fewer than eight bytes left over simply end the search. Boxes before
  // the match must still fit, and those after it are not looked at.
  for (size_t at = from; room(to, at, 8); at = c.end) {
    if (!box_at(p, at, to, &c)) return false;
    if (is(c.type, type)) {
      found->body = c.body;
      found->end = c.end;
      return true;
    }
  }
  return false;
}

int read_heif_grid(const uint8_t* p, size_t size, HeifGrid* grid, std::string* why) {
  HeifBox meta_box;
  if (!find_heif_box(p, 0, size, "meta", &meta_box) || !room(meta_box.end, meta_box.body, 4)) {
    return damaged(why, "it has no meta box");
  }
  std::vector<Child> boxes;
  // meta is a full box: four bytes of version and flags stand before its children.
  if (!list_boxes(p, meta_box.body + 4, meta_box.end, &boxes)) {
    return damaged(why, "a box of its meta box does not fit");
  }
  Meta m;
  // pitm first: the references name the primary image.
  for (const Child& c : boxes) {
    if (is(c.type, "pitm") && !read_pitm(p, c, &m)) return damaged(why, "its pitm box is cut short");
  }
  // These boxes may come in any order, as each reader fills its own fields of Meta and Item.
  for (const Child& c : boxes) {
    bool ok = true;
    if (is(c.type, "iinf")) ok = read_iinf(p, c, &m);
    if (is(c.type, "iloc")) ok = read_iloc(p, c, &m);
    if (is(c.type, "iref")) ok = read_iref(p, c, &m);
    if (is(c.type, "iprp")) ok = read_iprp(p, c, &m);
    if (is(c.type, "idat")) {
      m.idat = HeifBox{c.body, c.end};
      m.has_idat = true;
    }
    if (!ok) return damaged(why, "one of its item boxes does not fit");
  }
  const auto primary = m.items.find(m.primary);
  // A file without pitm leaves the primary at 0 and normally ends here, as a picture for the
  // whole-picture decoder and not as a damaged one.
  if (primary == m.items.end() || !is(primary->second.type, "grid")) return HEIF_NOT_GRID;
  // The lookups by m.items[id] below may insert entries; a std::map keeps references to its other
  // elements valid, so g stays good.
  const Item& g = primary->second;

  // An alpha plane is an auxiliary image of the primary; other auxiliary
  // images (depth, mattes) are not shown.
  for (uint32_t id : m.auxiliary) {
    for (const auto& [index, essential] : m.items[id].properties) {
      const Child* c = property(m, index);
      if (c != nullptr && is(c->type, "auxC")) {
        // Built with an explicit length, so the search goes on past the zero bytes of the version
        // and flags at the front of the body.
        const std::string urn(reinterpret_cast<const char*>(p + c->body),
                              std::min<size_t>(c->end - c->body, 80));
        if (urn.find("alpha") != std::string::npos || urn.find("auxid:1") != std::string::npos) {
          return HEIF_NOT_GRID;
        }
      }
    }
  }

  // The grid's own properties: its size, pixel layout and colour (a profile
  // is converted from after decoding; libheif decodes each tile by the
  // tile's own colour description, as this file's tiles are), and its turns
  // and mirrorings, in order.
  int turn[4] = {1, 0, 0, 1};
  // The order of the properties matters: a quarter turn and then a mirroring of axis 1 gives
  // orientation 7, the same two the other way round give 5.
  for (const auto& [index, essential] : g.properties) {
    const Child* c = property(m, index);
    if (c == nullptr) return damaged(why, "the grid names a property it does not have");
    if (is(c->type, "irot") && room(c->end, c->body, 1)) {
      // The low two bits count quarter turns anticlockwise. The matrix sends (x, y) to (y, -x), so
      // right goes to up with y pointing down. One turn ends as orientation 8, two as 3, three as
      // 6.
      for (int q = 0; q < (p[c->body] & 3); ++q) {
        const int anticlockwise[4] = {0, 1, -1, 0};
        then(turn, anticlockwise);
      }
    } else if (is(c->type, "imir") && room(c->end, c->body, 1)) {
      // Axis 1: left and right change places; 0: top and bottom (as
      // libheif, which decodes the other HEIFs, reads it).
      const int mirror[2][4] = {{1, 0, 0, -1}, {-1, 0, 0, 1}};
      then(turn, mirror[p[c->body] & 1]);
    } else if (!is(c->type, "ispe") && !is(c->type, "pixi") && !is(c->type, "colr")) {
      // An irot or imir with an empty body also ends up here.
      return HEIF_NOT_GRID;  // clap and anything unknown
    }
  }

  std::vector<HeifExtent> descriptor;
  if (!locate(m, g, size, &descriptor)) return damaged(why, "the grid's description lies outside it");
  std::vector<uint8_t> d;
  // The description may be split over several extents; joining them lets one Reader run across the
  // seams.
  for (const HeifExtent& e : descriptor) d.insert(d.end(), p + e.offset, p + e.offset + e.length);
  Reader r{d.data(), 0, d.size()};
  const uint64_t version = r.take(1);
  const uint64_t flags = r.take(1);
  // Stored less one, so a byte of 0 to 255 means 1 to 256 rows, and likewise for columns.
  const int64_t rows = static_cast<int64_t>(r.take(1)) + 1;
  const int64_t columns = static_cast<int64_t>(r.take(1)) + 1;
  // The lowest flag bit selects 32-bit sides instead of 16-bit ones.
  const size_t field = (flags & 1) ? 4 : 2;
  const int64_t width = static_cast<int64_t>(r.take(field));
  const int64_t height = static_cast<int64_t>(r.take(field));
  if (!r.ok) return damaged(why, "the grid's description is cut short");
  if (version != 0) return HEIF_NOT_GRID;

  const auto refs = m.tiles.find(m.primary);
  // rows * columns is at least 1, so passing this check also makes refs->second[0] below valid.
  if (refs == m.tiles.end() || static_cast<int64_t>(refs->second.size()) != rows * columns) {
    return damaged(why, "the grid does not name one tile for each of its places");
  }
  int64_t tile_w = 0, tile_h = 0;
  HeifGrid out;
  for (uint32_t id : refs->second) {
    // A tile of a type other than the first one's sends the picture to the whole-picture decoder,
    // since av1 is a single flag for the whole grid.
    const auto it = m.items.find(id);
    if (it == m.items.end() || (!is(it->second.type, "hvc1") && !is(it->second.type, "av01")) ||
        (id != refs->second[0] && !is(it->second.type, m.items[refs->second[0]].type))) {
      return HEIF_NOT_GRID;
    }
    const Item& t = it->second;
    out.av1 = is(t.type, "av01");
    int64_t w = 0, h = 0;
    if (!tile_size(p, m, t, &w, &h)) return damaged(why, "a tile has no size");
    // A width of 0 stands for no tile measured yet; later tiles must match the size taken here.
    if (tile_w == 0) {
      tile_w = w;
      tile_h = h;
    } else if (w != tile_w || h != tile_h) {
      return HEIF_NOT_GRID;
    }
    HeifGrid::Tile tile;
    if (!locate(m, t, size, &tile.data)) return damaged(why, "a tile's data lies outside the file");
    for (const auto& [index, essential] : t.properties) {
      const Child* c = property(m, index);
      if (c == nullptr) return damaged(why, "a tile names a property the file does not have");
      // Taken from the header on, so that heif_tile_file can copy the box unchanged. The flag goes
      // into `essential` at the same index, and the two lists must stay in step.
      tile.properties.push_back(HeifExtent{c->start, c->end - c->start});
      tile.essential.push_back(essential);
    }
    out.tiles.push_back(std::move(tile));
  }
  // The tiles cover the picture, the last column and row reaching past it.
  if (width < 1 || height < 1 || tile_w < 1 || tile_h < 1 || columns * tile_w < width ||
      rows * tile_h < height || (columns - 1) * tile_w >= width || (rows - 1) * tile_h >= height ||
      width > INT32_MAX || height > INT32_MAX) {
    // The grid must reach the picture's edges with no column or row to spare. For a width of 4032
    // and tiles of 512, 8 columns pass (4096 covers it, 7 reach only 3584) and 9 fail, since 8
    // already cover it. At most 256 places times a 32-bit side fits easily in 64 bits.
    return damaged(why, "the grid's tiles do not cover its picture");
  }
  // The result is gathered in `out` and moved over at the end, so the other returns leave *grid as
  // it was.
  out.columns = static_cast<int32_t>(columns);
  out.rows = static_cast<int32_t>(rows);
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.tile_width = static_cast<int32_t>(tile_w);
  out.tile_height = static_cast<int32_t>(tile_h);
  out.orientation = orientation_of(turn);
  *grid = std::move(out);
  return HEIF_GRID_READ;
}

// Writes ftyp, meta and mdat in that order. `data` must be the same bytes that read_heif_grid
// read, as the extents are offsets into them, and `index` must be below grid.tiles.size(), which
// is not checked. *out is replaced.
void heif_tile_file(const uint8_t* data, const HeifGrid& grid, size_t index,
                    std::vector<uint8_t>* out) {
  const HeifGrid::Tile& tile = grid.tiles[index];
  // Summed before anything is written, because iloc and the mdat header both state the length
  // ahead of the data.
  size_t length = 0;
  for (const HeifExtent& e : tile.data) length += e.length;
  out->clear();
  const size_t ftyp = begin_box(out, "ftyp");
  // Major brand, a minor version of zero, then two compatible brands: four bytes each, 16 in all.
  put(out, grid.av1 ? "avif\0\0\0\0mif1avif" : "heic\0\0\0\0mif1heic", 16);
  end_box(out, ftyp);
  const size_t meta = begin_box(out, "meta", 0);
  const size_t hdlr = begin_box(out, "hdlr", 0);
  // Four zero bytes, the handler type, twelve reserved bytes and the terminator of an empty name
  // make 21.
  put(out, "\0\0\0\0pict\0\0\0\0\0\0\0\0\0\0\0\0\0", 21);
  end_box(out, hdlr);
  const size_t pitm = begin_box(out, "pitm", 0);
  // The file's only item has ID 1; pitm, infe, ipma and iloc must agree on it.
  put16(out, 1);
  end_box(out, pitm);
  const size_t iinf = begin_box(out, "iinf", 0);
  put16(out, 1);
  const size_t infe = begin_box(out, "infe", 2);
  put16(out, 1);
  put16(out, 0);
  // The item type and the terminator of an empty name.
  put(out, grid.av1 ? "av01\0" : "hvc1\0", 5);
  end_box(out, infe);
  end_box(out, iinf);
  const size_t iprp = begin_box(out, "iprp");
  const size_t ipco = begin_box(out, "ipco");
  // Copied in the tile's own order, so they are numbered anew from 1 and ipma below can use i + 1
  // in place of the source file's numbers.
  for (const HeifExtent& e : tile.properties) put(out, reinterpret_cast<const char*>(data + e.offset), e.length);
  end_box(out, ipco);
  // The one-byte form has seven bits for the number, so 127 is the highest it can hold.
  const bool wide = tile.properties.size() > 127;
  const size_t ipma = begin_box(out, "ipma", 0);
  // Size and type take bytes 0 to 7, the version byte 8 and the flags 9 to 11, so this is the
  // lowest flag byte.
  if (wide) (*out)[ipma + 11] = 1;  // flags: 15-bit indices
  put32(out, 1);
  put16(out, 1);
  out->push_back(static_cast<uint8_t>(tile.properties.size()));
  for (size_t i = 0; i < tile.properties.size(); ++i) {
    if (wide) {
      // The first property, if essential, is written as 0x8001 here or as 0x81 in the short form.
      put16(out, (i + 1) | (tile.essential[i] ? 0x8000 : 0));
    } else {
      out->push_back(static_cast<uint8_t>((i + 1) | (tile.essential[i] ? 0x80 : 0)));
    }
  }
  end_box(out, ipma);
  end_box(out, iprp);
  const size_t iloc = begin_box(out, "iloc", 1);
  put16(out, 0x8800);  // 8-byte offsets and lengths, no base offset
  put16(out, 1);
  put16(out, 1);  // item 1
  put16(out, 0);  // in the file
  put16(out, 0);
  // One extent is enough even for a tile scattered over its source file, as its pieces are joined
  // in mdat.
  put16(out, 1);
  // The offset depends on where meta ends, so eight zero bytes hold its place until that is known.
  const size_t offset_at = out->size();
  put32(out, 0);
  put32(out, 0);
  put32(out, length >> 32);
  put32(out, length);
  end_box(out, iloc);
  end_box(out, meta);
  // The mdat header written below takes 16 bytes: 4 of size, 4 of type and 8 of long size. If ftyp
  // and meta fill 400 bytes, the data starts at 416. Anything added between here and the data
  // would make this offset wrong.
  const size_t mdat_body = out->size() + 16;
  // Overwrites the eight bytes in place, highest first, so the box sizes already written stay
  // right.
  for (int i = 0; i < 8; ++i) (*out)[offset_at + i] = static_cast<uint8_t>(uint64_t{mdat_body} >> (56 - 8 * i));
  // mdat with a 64-bit size: a tile may be large.
  put32(out, 1);
  put(out, "mdat", 4);
  // The long size counts its own 16-byte header as well as the data.
  put32(out, uint64_t{16 + length} >> 32);
  put32(out, 16 + length);
  // The pieces go in extent order and add up to `length`, as iloc and the mdat size have already
  // stated.
  for (const HeifExtent& e : tile.data) put(out, reinterpret_cast<const char*>(data + e.offset), e.length);
}
