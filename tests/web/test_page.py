# SPDX-License-Identifier: MIT
"""The web page in a real browser, against the native programs.

    CORVANE_BIN_DIR=<folder of corvane, corvane-preview, corvane-fit> \
        /usr/bin/python3 -m unittest discover -s tests/web -v
"""
import base64
import os
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.keys import Keys

from browser import ROOT, Page
from pictures import bmp24_rgb, jpeg_header, photo_row, png_header, write_bmp, write_png

BIN = os.environ.get("CORVANE_BIN_DIR", os.path.join(ROOT, "build", "src", "driver"))
EXAMPLES = os.path.join(ROOT, "examples")
TEMPLATE = os.path.join(EXAMPLES, "x1oemconfig.he_")
MAX_IMAGE_BYTES = 65536


def run(program, *args):
    subprocess.run([os.path.join(BIN, program), *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def size_figure(page):
    """The first number of #size, thousands separators dropped."""
    first = page.element("size").text.split()[0]
    return int(first.replace(",", ""))


def shapes_indices(width, height):
    """An 800 x 600 picture of palette indices 0-3 with no symmetry: a flipped
    row order, a mirrored row or a swapped index shows."""
    pixels = []
    for y in range(height):
        for x in range(width):
            if y < 40:
                pixels.append(1)
            elif (x - 250) ** 2 + (y - 330) ** 2 < 120 ** 2:
                pixels.append(2)
            elif 480 <= x < 700 and 200 <= y < 320 + x // 10:
                pixels.append(3)
            else:
                pixels.append(0)
    return pixels


# Red, blue, yellow and a dark green whose RGB565 word has the run marker's
# low byte 0xCD, so the 0xCD rule is taken in the browser too.
PALETTE = [(0, 24, 104), (255, 0, 0), (0, 0, 255), (250, 210, 30)]


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="corvane-web-test-")
        cls.page = Page()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def native_firmware(self, bmp):
        out = self.path("native.he_")
        run("corvane", bmp, TEMPLATE, out)
        return read(out)

    def native_preview(self, firmware_bytes):
        fw = self.path("preview-in.he_")
        with open(fw, "wb") as f:
            f.write(firmware_bytes)
        run("corvane-preview", fw, self.path("preview.bmp"))
        return read(self.path("preview.bmp"))

    def assert_screen_is_preview(self, firmware_bytes):
        want = bmp24_rgb(self.native_preview(firmware_bytes))
        got = self.page.canvas_rgb("screen")
        self.assertEqual(got[:2], want[:2])
        self.assertTrue(got[2] == want[2], "#screen differs from corvane-preview's picture")

    def choose_firmware(self):
        """Chooses the example template, as a new file each time (choosing the
        same file again would change nothing), under the device's file name."""
        PageTest.firmware_count = getattr(PageTest, "firmware_count", 0) + 1
        folder = self.path(f"firmware-{PageTest.firmware_count}")
        os.mkdir(folder)
        shutil.copy(TEMPLATE, os.path.join(folder, "x1oemconfig.he_"))
        return self.page.choose("firmware", os.path.join(folder, "x1oemconfig.he_"))

    def place(self, placement):
        self.page.driver.execute_script(
            "document.querySelector('input[name=placement][value=' + arguments[0] + ']').click()",
            placement)


class ConversionTest(PageTest):
    """BMPs that corvane takes as they are: the page's firmware is corvane's,
    byte for byte, and its screen is corvane-preview's."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        indices = shapes_indices(800, 600)
        cls.cases = [("examples/logo.bmp", os.path.join(EXAMPLES, "logo.bmp"))]
        for depth in (24, 8, 4, 1):
            for top_down in (False, True):
                name = f"shapes-{depth}-{'top-down' if top_down else 'bottom-up'}.bmp"
                path = os.path.join(cls.work, name)
                if depth == 24:
                    write_bmp(path, 800, 600, [PALETTE[i] for i in indices], 24, top_down)
                else:
                    # At 1 bit, two colours: the marker green and red.
                    mapped = indices if depth > 1 else [1 if i else 0 for i in indices]
                    write_bmp(path, 800, 600, mapped, depth, top_down, PALETTE[:1 << min(depth, 2)])
                cls.cases.append((name, path))

    def test_current_screen_is_corvane_previews(self):
        self.assertEqual(self.choose_firmware(), "ready", self.page.element("status").text)
        saved, name = self.page.download("save-current")
        run("corvane-preview", TEMPLATE, self.path("current.bmp"))
        self.assertEqual(saved, read(self.path("current.bmp")))
        self.assertTrue(name.endswith(".bmp"))

    def test_firmware_and_screen_equal_the_native_programs(self):
        self.assertEqual(self.choose_firmware(), "ready")
        for name, path in self.cases:
            with self.subTest(picture=name):
                self.assertEqual(self.page.choose("picture", path), "ready",
                                 self.page.element("status").text)
                firmware, download_name = self.page.download("download-firmware")
                self.assertEqual(download_name, "x1oemconfig.he_")
                self.assertTrue(firmware == self.native_firmware(path),
                                "the downloaded firmware differs from corvane's")
                self.assert_screen_is_preview(firmware)
                bmp, _ = self.page.download("download-bmp")
                self.assertEqual(bmp, read(path), "a BMP taken as it is is offered as it is")
        self.assertIn("0xCD", self.page.element("status").text)

    def test_files_dropped_on_the_page_go_to_their_choosers(self):
        # The firmware is told by its name, anything else is the picture.
        files = [("x1oemconfig.he_", TEMPLATE), ("logo.bmp", os.path.join(EXAMPLES, "logo.bmp"))]
        self.page.driver.execute_script("""
            document.body.dataset.state = 'test-waiting';
            const transfer = new DataTransfer();
            for (const [name, data] of arguments[0]) {
              const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
              transfer.items.add(new File([bytes], name));
            }
            document.querySelector('main').dispatchEvent(
              new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
            """, [[name, base64.b64encode(read(path)).decode()] for name, path in files])
        self.assertEqual(self.page.wait_settled(), "ready")
        firmware, name = self.page.download("download-firmware")
        self.assertEqual(name, "x1oemconfig.he_")
        self.assertTrue(firmware == self.native_firmware(os.path.join(EXAMPLES, "logo.bmp")))

    def test_page_reaches_nothing_and_breaks_no_rule(self):
        self.assertEqual(self.page.driver.execute_script(
            "return performance.getEntriesByType('resource').length"), 0)
        errors = [e for e in self.page.console_errors() if "Content Security Policy" in e]
        self.assertEqual(errors, [])

    def test_every_control_has_a_label(self):
        unlabelled = self.page.driver.execute_script("""
            return [...document.querySelectorAll('input')]
              .filter(i => i.labels.length === 0 && !i.getAttribute('aria-label'))
              .map(i => i.id || i.name);""")
        self.assertEqual(unlabelled, [])


class FitTest(PageTest):
    """Pictures that are placed on the screen and fitted in the browser: the
    same as corvane-fit on the same picture."""

    def download_and_check(self, *fit_args):
        """The firmware and fitted BMP downloads. Checks that the firmware
        fits, is corvane's on that BMP and shows as corvane-preview shows
        it, that #size tells its image size, and that the BMP is what
        corvane-fit makes with `fit_args`."""
        firmware, _ = self.page.download("download-firmware")
        bmp, _ = self.page.download("download-bmp")
        bmp_path = self.path("fitted.bmp")
        with open(bmp_path, "wb") as f:
            f.write(bmp)
        self.assertTrue(firmware == self.native_firmware(bmp_path),
                        "the firmware is not corvane's on the fitted BMP")
        self.assert_screen_is_preview(firmware)
        size = size_figure(self.page)
        self.assertLessEqual(size, MAX_IMAGE_BYTES)
        native = self.path("native-fit.bmp")
        run("corvane-fit", *fit_args, native)
        self.assertTrue(bmp == read(native), f"not corvane-fit {' '.join(fit_args)}'s picture")
        return size

    def set_colour_limit(self, value):
        self.page.driver.execute_script("""
            document.body.dataset.state = 'test-waiting';
            const cap = document.getElementById('max-colors');
            cap.value = arguments[0];
            cap.dispatchEvent(new Event('input'));""", value)
        self.assertEqual(self.page.wait_settled(), "ready")

    def test_photograph_is_fitted_as_corvane_fit_does(self):
        self.assertEqual(self.choose_firmware(), "ready")
        row = photo_row(800, 600)
        rows = [row(y) for y in range(600)]
        png = self.path("photo.png")
        write_png(png, 800, 600, lambda y: rows[y])
        self.place("none")
        self.assertEqual(self.page.choose("picture", png), "ready",
                         self.page.element("status").text)
        size = self.download_and_check("--fit", "none", png)
        self.assertGreater(size, MAX_IMAGE_BYTES // 2, "a photograph should use the room it has")
        # Its rows were coded by the page's row helpers, one a core, and the
        # bytes are still corvane-fit's.
        if self.page.driver.execute_script("return navigator.hardwareConcurrency") > 1:
            helped = int(self.page.element("fit-report").get_attribute("data-rows-by-helpers"))
            self.assertGreaterEqual(helped, 600, "the row helpers coded no whole pass")

        # The same photograph as an 800 x 600 BMP is read by corvane's reader,
        # found too detailed, and fitted.
        as_bmp = self.path("photo.bmp")
        write_bmp(as_bmp, 800, 600,
                  [tuple(r[3 * x:3 * x + 3]) for r in rows for x in range(800)], 24)
        self.assertEqual(self.page.choose("picture", as_bmp), "ready")
        self.assertIn("too detailed as it is", self.page.element("status").text)
        self.download_and_check(as_bmp)

        # A colour limit is corvane-fit's --colors.
        self.set_colour_limit("6")
        self.download_and_check("--colors", "6", as_bmp)
        self.set_colour_limit("")

    def test_larger_photograph_and_odd_sized_bmp_are_placed(self):
        self.assertEqual(self.choose_firmware(), "ready")
        self.page.driver.execute_script("""
            const b = document.getElementById('background');
            b.value = '#204080';
            b.dispatchEvent(new Event('input'));""")
        png = self.path("wide.png")
        write_png(png, 1200, 700, photo_row(1200, 700, seed=2))
        small = self.path("small.bmp")
        write_bmp(small, 400, 300, shapes_indices(400, 300), 8, False, PALETTE)
        for placement in ("cover", "contain"):
            with self.subTest(placement=placement):
                self.place(placement)
                path = shutil.copy(png, self.path(f"wide-{placement}.png"))
                self.assertEqual(self.page.choose("picture", path), "ready",
                                 self.page.element("status").text)
                self.download_and_check("--fit", placement, "--background", "#204080", path)
        self.assertEqual(self.page.choose("picture", small), "ready")
        self.assertIn("400 × 300, not 800 × 600", self.page.element("status").text)
        self.download_and_check("--fit", "contain", "--background", "#204080", small)

    def test_placement_and_background(self):
        # A red picture four times as wide as high, on blue: whole, it leaves
        # bands above and below; filling, none; at its size, a frame all round.
        wide = self.path("wide-red.bmp")
        write_bmp(wide, 400, 100, [0] * 40000, 8, False, [(255, 0, 0)])
        red, blue = (255, 0, 0), (0, 0, 255)
        self.page.driver.execute_script("""
            const b = document.getElementById('background');
            b.value = '#0000ff';
            b.dispatchEvent(new Event('input'));""")
        cases = [  # placement, then the colour at (x, y) for each point
            ("contain", {(400, 10): blue, (400, 300): red, (5, 300): red, (400, 590): blue}),
            ("cover", {(400, 10): red, (400, 300): red, (5, 300): red}),
            ("stretch", {(400, 10): red, (5, 590): red, (795, 300): red}),
            ("none", {(400, 300): red, (150, 300): blue, (205, 300): red, (400, 240): blue}),
        ]
        for placement, points in cases:
            with self.subTest(placement=placement):
                self.place(placement)
                self.assertEqual(self.page.choose("picture", wide), "ready")
                width, _, rgb = self.page.canvas_rgb("screen")
                for (x, y), colour in points.items():
                    at = 3 * (y * width + x)
                    self.assertEqual(tuple(rgb[at:at + 3]), colour, f"at {x}, {y}")
                # Choosing the same file again changes nothing; another name does.
                wide = shutil.copy(wide, self.path(f"wide-red-{placement}.bmp"))

    def test_unchanged_picture_and_a_dotted_name(self):
        # Device colours that fit as they are, in a PNG: fitted, no pixel
        # changes; the fitted BMP keeps the whole name before its extension.
        red = bytes((255, 0, 0)) * 400 + bytes((0, 0, 255)) * 400
        png = self.path("my.logo.png")
        write_png(png, 800, 600, lambda y: red)
        self.place("cover")
        self.assertEqual(self.page.choose("picture", png), "ready",
                         self.page.element("status").text)
        self.assertIn("No pixel changed.", self.page.element("fit-report").text)
        bmp, name = self.page.download("download-bmp")
        self.assertEqual(name, "my.logo-fitted.bmp")
        self.assertEqual(bmp24_rgb(bmp)[2], b"".join(red for _ in range(600)))

    def test_fifty_megapixel_picture_does_not_hang(self):
        width, height = 8660, 5780
        left = bytes((200, 30, 30)) * (width // 2)
        right = bytes((30, 30, 200)) * (width - width // 2)
        png = self.path("huge.png")
        write_png(png, width, height, lambda y: left + right)
        self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")
        self.page.element("picture").send_keys(png)
        # The page answers while the worker works.
        self.assertEqual(self.page.driver.execute_script("return 1 + 1"), 2)
        self.assertEqual(self.page.wait_settled(), "ready", self.page.element("status").text)


class WarningTest(PageTest):
    """A firmware file whose end is not whole Intel HEX: data-state="warning",
    the download still offered, and the status says what to do."""

    def test_cut_firmware_is_converted_with_a_warning(self):
        logo = os.path.join(EXAMPLES, "logo.bmp")
        # Before a firmware file is chosen, the page codes against a minimal
        # template of its own: no warning for that.
        self.assertEqual(self.page.choose("picture", logo), "ready",
                         self.page.element("status").text)
        whole = read(TEMPLATE)
        cut = self.path("x1oemconfig.he_")
        with open(cut, "wb") as f:
            f.write(whole[:len(whole) - 100])
        # The firmware file alone: its screen, and the warning.
        self.assertEqual(self.page.choose("firmware", cut), "warning")
        status = self.page.element("status")
        self.assertIn("may be cut short", status.text)
        self.assertIn("x1oemconfig.he_", status.text)
        self.assertIn("fresh copy", status.text)
        self.assertEqual(status.get_attribute("class"), "warning")
        # The picture converted with it: the warning stays, and the download
        # is corvane's, which warns alike and writes the same file.
        self.assertEqual(self.page.choose("picture", shutil.copy(logo, self.path("logo.bmp"))),
                         "warning")
        self.assertIn("may be cut short", self.page.element("status").text)
        firmware, name = self.page.download("download-firmware")
        self.assertEqual(name, "x1oemconfig.he_")
        out = self.path("from-cut.he_")
        native = subprocess.run([os.path.join(BIN, "corvane"), logo, cut, out],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
        self.assertIn(b"may be cut short", native.stderr)
        self.assertTrue(firmware == read(out), "the download is not corvane's")
        # A whole firmware file takes the warning away.
        self.assertEqual(self.choose_firmware(), "ready")
        self.assertNotIn("cut short", self.page.element("status").text)


class BothWarningsTest(PageTest):
    """A firmware file whose screen cannot be read and whose end is cut: both
    warnings, on a page of its own (a firmware file stays chosen)."""

    def test_an_unreadable_screen_and_a_cut_end_are_both_told(self):
        lines = read(TEMPLATE).split(b"\r\n")
        record = lines[4]
        lines[4] = record[:-2] + (b"00" if record[-2:] != b"00" else b"01")
        damaged = b"\r\n".join(lines)
        both = self.path("x1oemconfig.he_")
        with open(both, "wb") as f:
            f.write(damaged[:len(damaged) - 100])
        # Alone and with a picture: the screen that cannot be read first,
        # then the cut end, and the download stays offered.
        for input_id, path in (("firmware", both),
                               ("picture", os.path.join(EXAMPLES, "logo.bmp"))):
            with self.subTest(input=input_id):
                self.assertEqual(self.page.choose(input_id, path), "warning")
                status = self.page.element("status").text
                self.assertTrue(status.startswith("Read this first"), status)
                self.assertIn("its startup screen cannot be read", status)
                self.assertIn("may be cut short", status)
                self.assertEqual(self.page.element("status").get_attribute("class"), "warning")
        self.assertTrue(self.page.offers("download-firmware"))


class ErrorTest(PageTest):
    """Files that cannot be used give data-state="error" and say what to do."""

    def test_errors(self):
        logo = read(os.path.join(EXAMPLES, "logo.bmp"))
        truncated_bmp = self.path("cut.bmp")
        with open(truncated_bmp, "wb") as f:
            f.write(logo[:len(logo) // 2])
        png = self.path("small.png")
        write_png(png, 160, 120, photo_row(160, 120))
        truncated_png = self.path("cut.png")
        with open(truncated_png, "wb") as f:
            f.write(read(png)[:len(read(png)) // 2])
        not_firmware = self.path("notes.he_")
        with open(not_firmware, "w") as f:
            f.write(":020000040000FA\r\n:00000001FF\r\njust text\r\n")
        # Only the headers of a 20000 x 6000 BMP: refused from them, as
        # corvane-fit refuses it, before anything is decoded.
        huge_bmp = self.path("huge-header.bmp")
        with open(huge_bmp, "wb") as f:
            f.write(struct.pack("<2sIHHI", b"BM", 54, 0, 0, 54) +
                    struct.pack("<IiiHHIIiiII", 40, 20000, 6000, 1, 24, 0, 0, 0, 0, 0, 0))
        # Headers alone, refused from the size they declare, before the
        # browser decodes anything: one side too long; too many pixels, the
        # width named first.
        tall_png = self.path("tall.png")
        with open(tall_png, "wb") as f:
            f.write(png_header(1, 70000))
        wide_jpeg = self.path("wide.jpg")
        with open(wide_jpeg, "wb") as f:
            f.write(jpeg_header(65535, 4000))
        cases = [
            ("firmware", not_firmware, "not a firmware file"),
            ("firmware", os.path.join(EXAMPLES, "logo.bmp"), "Choose x1oemconfig.he_"),
            ("picture", truncated_bmp, "ends early"),
            ("picture", truncated_png, "cannot be read"),
            ("picture", huge_bmp, "20,000 × 6,000 pixels, more than Corvane takes"),
            ("picture", tall_png, "is 1 × 70,000 pixels, more than Corvane takes"),
            ("picture", wide_jpeg, "is 65,535 × 4,000 pixels, more than Corvane takes"),
        ]
        for input_id, path, words in cases:
            with self.subTest(input=input_id, file=os.path.basename(path)):
                self.assertEqual(self.page.choose(input_id, path), "error")
                self.assertIn(words, self.page.element("status").text)
                self.assertFalse(self.page.offers("download-firmware"))
            if input_id == "firmware":
                self.assertEqual(self.choose_firmware(), "ready")

    def test_damaged_startup_image_is_told_but_not_refused(self):
        # corvane replaces the old image without reading it, so a bad record
        # there is no error; the current screen says where it is.
        lines = read(TEMPLATE).split(b"\r\n")
        record = lines[4]
        lines[4] = record[:-2] + (b"00" if record[-2:] != b"00" else b"01")
        damaged = self.path("x1oemconfig.he_")
        with open(damaged, "wb") as f:
            f.write(b"\r\n".join(lines))
        # It may be cut short or damaged: a warning the user reads first.
        self.assertEqual(self.page.choose("firmware", damaged), "warning")
        caption = self.page.element("current-caption").text
        self.assertIn("line 5", caption)
        self.assertIn("checksum", caption)
        self.assertFalse(self.page.offers("save-current"))
        self.assertEqual(self.page.choose("picture", os.path.join(EXAMPLES, "logo.bmp")), "warning")
        self.assertTrue(self.page.element("status").text.startswith("Read this first"))
        firmware, _ = self.page.download("download-firmware")
        out = self.path("from-damaged.he_")
        run("corvane", os.path.join(EXAMPLES, "logo.bmp"), damaged, out)
        self.assertEqual(firmware, read(out))


class MessageTest(PageTest):
    """The page's states and the messages that say what to do."""

    def small_png(self, name="photo-small.png"):
        png = self.path(name)
        write_png(png, 160, 120, photo_row(160, 120, seed=3))
        return png

    def type_cap(self, text):
        field = self.page.element("max-colors")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.BACKSPACE)
        if text:
            field.send_keys(text)

    def test_colour_cap_that_cannot_be_honoured_is_refused(self):
        self.assertEqual(self.choose_firmware(), "ready")
        self.assertEqual(self.page.choose("picture", self.small_png()), "ready")
        field = self.page.element("max-colors")
        for text in ("0", "70000", "-3", "2.5", "1e3", "e", "1e"):
            with self.subTest(value=text):
                self.type_cap(text)
                self.assertEqual(self.page.state(), "error")
                self.assertEqual(field.get_attribute("aria-invalid"), "true")
                self.assertIn("a number from 1 to 65536", self.page.element("status").text)
                self.assertFalse(self.page.offers("download-firmware"))
                self.assertFalse(self.page.offers("download-bmp"))
                # Good again (here: empty, no cap): fitted at once.
                self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")
                self.type_cap("")
                self.assertEqual(self.page.wait_settled(), "ready")
                self.assertIsNone(field.get_attribute("aria-invalid"))
                self.assertTrue(self.page.offers("download-bmp"))
        # A picture chosen while the cap is refused is the one fitted once
        # the cap is good again.
        self.type_cap("0")
        self.assertEqual(self.page.choose("picture", self.small_png("second.png")), "error")
        self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")
        self.type_cap("")
        self.assertEqual(self.page.wait_settled(), "ready")
        _, name = self.page.download("download-bmp")
        self.assertEqual(name, "second-fitted.bmp")
        self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")
        self.type_cap("12")
        self.assertEqual(self.page.wait_settled(), "ready")
        self.assertIn("Colours kept", self.page.element("fit-report").text)
        self.type_cap("")
        self.assertEqual(self.page.wait_settled(), "ready")

    def test_empty_files_are_named_so(self):
        empty = self.path("empty.png")
        open(empty, "wb").close()
        empty_firmware = self.path("empty.he_")
        open(empty_firmware, "wb").close()
        for input_id, path in (("picture", empty), ("firmware", empty_firmware)):
            with self.subTest(input=input_id):
                self.assertEqual(self.page.choose(input_id, path), "error")
                self.assertIn("the file is empty", self.page.element("status").text)

    def test_firmware_error_keeps_the_fitted_bmp(self):
        png = self.small_png("kept.png")
        self.assertEqual(self.choose_firmware(), "ready")
        self.assertEqual(self.page.choose("picture", png), "ready")
        not_firmware = self.path("notes-2.he_")
        with open(not_firmware, "w") as f:
            f.write("just text\r\n")
        self.assertEqual(self.page.choose("firmware", not_firmware), "error")
        status = self.page.element("status").text
        self.assertIn("not a firmware file", status)
        self.assertIn("fitted BMP can still be downloaded", status)
        self.assertFalse(self.page.offers("download-firmware"))
        self.assertTrue(self.page.element("download-firmware-why").text)
        bmp, _ = self.page.download("download-bmp")
        run("corvane-fit", png, self.path("kept-native.bmp"))
        self.assertTrue(bmp == read(self.path("kept-native.bmp")))

    def test_formats_the_browser_does_not_read_are_named(self):
        tiff = self.path("scan.tif")
        with open(tiff, "wb") as f:
            f.write(b"II*\x00\x08\x00\x00\x00" + bytes(64))
        heif = self.path("phone.heic")
        with open(heif, "wb") as f:
            f.write(struct.pack(">I", 24) + b"ftypheic" + bytes(4) + b"mif1heic" + bytes(64))
        for path, name in ((tiff, "TIFF"), (heif, "HEIF")):
            with self.subTest(format=name):
                self.assertEqual(self.page.choose("picture", path), "error")
                status = self.page.element("status").text
                self.assertIn("is a " + name + " file", status)
                self.assertIn("PNG, JPEG, WebP, GIF, SVG and BMP", status)
                self.assertIn("corvane-fit reads " + name, status)
                self.assertNotIn("damaged", status)

    def test_download_buttons_take_the_keyboard_and_say_why_not(self):
        fresh = Page()
        try:
            for button in ("download-firmware", "download-bmp", "save-current"):
                with self.subTest(button=button):
                    info = fresh.driver.execute_script("""
                        const b = document.getElementById(arguments[0]);
                        return [b.tagName, b.tabIndex, b.disabled,
                                document.getElementById(arguments[0] + '-why').textContent];""",
                                                       button)
                    self.assertEqual(info[:3], ["BUTTON", 0, False])
                    self.assertIn("Choose", info[3])
                    self.assertFalse(fresh.offers(button))
        finally:
            fresh.close()
        self.assertEqual(self.choose_firmware(), "ready")
        png = self.small_png("keys.png")
        self.assertEqual(self.page.choose("picture", png), "ready")
        clicked, _ = self.page.download("download-bmp")
        entered, name = self.page.download("download-bmp", press=Keys.ENTER)
        self.assertEqual(entered, clicked)
        self.assertEqual(name, "keys-fitted.bmp")
        spaced, name = self.page.download("download-firmware", press=Keys.SPACE)
        self.assertEqual(name, "x1oemconfig.he_")
        with open(self.path("keys-fitted.bmp"), "wb") as f:
            f.write(clicked)
        self.assertTrue(spaced == self.native_firmware(self.path("keys-fitted.bmp")))


class PhoneTest(unittest.TestCase):
    """At 390 x 844 the choosers fill the first screen: a chosen file brings
    the status and the screen preview into view."""

    def test_chosen_file_brings_the_result_into_view(self):
        work = tempfile.mkdtemp(prefix="corvane-web-phone-")
        page = Page(390, 844)
        try:
            png = os.path.join(work, "phone.png")
            write_png(png, 160, 120, photo_row(160, 120, seed=4))
            tops = ("return ['status', 'screen'].map((id) => "
                    "document.getElementById(id).getBoundingClientRect().top)")
            before = page.driver.execute_script(tops)
            self.assertGreater(before[1], 844, "the screen should start below the first screen")
            self.assertEqual(page.choose("picture", png), "ready")
            status, screen = page.driver.execute_script(tops)
            self.assertGreaterEqual(status, -1)
            self.assertLess(status, 844 / 4)
            self.assertLess(screen, 844 - 100, "the screen preview is not in view")
        finally:
            page.close()
            shutil.rmtree(work, ignore_errors=True)


class FramingTest(PageTest):
    """The picture framed by hand with real pointer, wheel and key events:
    #command follows, and the page's fitted BMP is that command's output."""

    def command(self):
        return self.page.element("command").text

    def settle(self):
        self.assertEqual(self.page.wait_settled(), "ready", self.page.element("status").text)

    def mark_waiting(self):
        self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")

    def assert_command_makes_the_bmp(self, picture):
        words = shlex.split(self.command())
        self.assertEqual(words[0], "corvane-fit")
        self.assertEqual(words[-2], os.path.basename(picture))
        bmp, name = self.page.download("download-bmp")
        self.assertEqual(name, words[-1])
        native = self.path("framed-native.bmp")
        run(words[0], *words[1:-2], picture, native)
        self.assertTrue(bmp == read(native), "not the picture of " + self.command())

    def test_large_picture_is_shrunk_as_corvane_fit_shrinks_it(self):
        # Over twice the size that cover places it at: corvane-fit's decoder
        # shrinks it by 2 before placing it, and the page does too; zoomed in
        # a notch, it is no longer shrunk, on either side.
        png = self.path("large.png")
        write_png(png, 1700, 1300, photo_row(1700, 1300, seed=4))
        self.assertEqual(self.page.choose("picture", png), "ready")
        self.assert_command_makes_the_bmp(png)
        self.mark_waiting()
        self.page.element("picture-view").send_keys("+")
        self.assertIn("--zoom=1.10", self.command())
        self.settle()
        self.assert_command_makes_the_bmp(png)

    def test_framing_by_hand_is_the_command_line(self):
        self.assertEqual(self.choose_firmware(), "ready")
        png = self.path("framed photo.png")
        write_png(png, 1200, 700, photo_row(1200, 700, seed=5))
        self.assertEqual(self.page.choose("picture", png), "ready")
        self.assertEqual(self.command(), "corvane-fit 'framed photo.png' 'framed photo-fitted.bmp'")
        view = self.page.element("picture-view")

        # A drag to the left: the picture overflows the screen across, so it moves.
        self.mark_waiting()
        ActionChains(self.page.driver).move_to_element(view).click_and_hold() \
            .move_by_offset(-40, 0).move_by_offset(-40, 10).release().perform()
        self.assertIn("--position=", self.command())
        self.assertNotIn("--zoom", self.command())
        self.settle()
        self.assert_command_makes_the_bmp(png)

        # A wheel notch up, about the pointer: zoom 1.10.
        self.mark_waiting()
        ActionChains(self.page.driver).scroll_from_origin(
            ScrollOrigin.from_element(view, 30, -20), 0, -100).perform()
        self.assertIn("--zoom=1.10", self.command())
        self.settle()

        # Keys: 1 % and 10 % of the screen, then + for another notch.
        position = self.command()
        view.send_keys(Keys.ARROW_RIGHT)
        self.assertNotEqual(self.command(), position)
        view.send_keys(Keys.SHIFT, Keys.ARROW_DOWN)
        self.mark_waiting()
        view.send_keys("+")
        self.assertIn("--zoom=1.21", self.command())
        self.settle()
        self.assert_command_makes_the_bmp(png)

        # Another placement and background, and the range's own keys.
        self.place("contain")
        self.page.driver.execute_script("""
            const b = document.getElementById('background');
            b.value = '#204080';
            b.dispatchEvent(new Event('input'));""")
        zoom = self.page.element("zoom")
        self.mark_waiting()
        zoom.send_keys(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        self.assertIn("--zoom=1.23", self.command())
        self.assertIn("--fit=contain --background=#204080", self.command())
        self.settle()
        self.assert_command_makes_the_bmp(png)

        # While it moves, the X1's screen shows a quick rendering, marked so;
        # changes made while older ones are still being fitted end that work,
        # and only the last framing's picture is shown.
        # The quick rendering is each pixel of the view at the device's
        # nearest levels (ties to the smaller), as the programs take them.
        # What the page shows is taken as the key's handling ends (in a
        # microtask after the quick view's), before any answer of the fit
        # can come: a fast fit may be done before the test could look.
        self.mark_waiting()
        for key in (Keys.ARROW_LEFT, "-", Keys.ARROW_UP):
            self.page.driver.execute_script("""
                window.shownAtKey = null;
                window.addEventListener('keydown', () => queueMicrotask(() => {
                  window.shownAtKey = {
                    state: document.body.dataset.state,
                    quick: document.getElementById('screen').dataset.quick || null,
                    caption: document.getElementById('screen-caption').textContent,
                    wrong: (() => {""" + QUICK_RENDERING_FAULTS + """})() };
                }), { once: true });""")
            view.send_keys(key)
            shown = self.page.driver.execute_script("return window.shownAtKey")
            self.assertEqual(shown["state"], "busy")
            self.assertEqual(shown["quick"], "true")
            self.assertIn("Quick rendering", shown["caption"])
            self.assertEqual(shown["wrong"], 0)
            time.sleep(0.3)
        self.settle()
        self.assertIsNone(self.page.element("screen").get_attribute("data-quick"))
        self.assert_command_makes_the_bmp(png)

        # A pinch with two fingers (touch points sent as the browser's own
        # input): their distance from 100 to 150 CSS pixels zooms by 1.5.
        zoom_before = float(re.search(r"--zoom=([0-9.]+)", self.command()).group(1))
        rect = self.page.driver.execute_script(
            "const r = document.getElementById('picture-view').getBoundingClientRect();"
            "return [r.left + r.width / 2, r.top + r.height / 2];")
        touch = lambda kind, spread: self.page.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [] if kind == "touchEnd" else [
                {"x": rect[0] - spread, "y": rect[1], "id": 1},
                {"x": rect[0] + spread, "y": rect[1], "id": 2}]})
        self.mark_waiting()
        touch("touchStart", 50)
        for spread in (55, 60, 65, 70, 75):
            touch("touchMove", spread)
        touch("touchEnd", 75)
        zoom_after = float(re.search(r"--zoom=([0-9.]+)", self.command()).group(1))
        self.assertAlmostEqual(zoom_after, zoom_before * 1.5, delta=0.011)
        self.settle()
        self.assert_command_makes_the_bmp(png)

        # Back to the plain placement.
        self.mark_waiting()
        self.page.element("reset-framing").click()
        self.settle()
        self.assertEqual(self.command(), "corvane-fit --fit=contain --background=#204080 "
                         "'framed photo.png' 'framed photo-fitted.bmp'")
        self.assert_command_makes_the_bmp(png)


# The pixels of the quick rendering that are not the view's at the device's
# nearest levels, found by trying every level; null once it is no longer shown.
QUICK_RENDERING_FAULTS = """
    const screen = document.getElementById('screen');
    if (screen.dataset.quick !== 'true') return null;
    const view = document.getElementById('picture-view');
    const a = view.getContext('2d').getImageData(0, 0, view.width, view.height).data;
    const b = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
    const nearest = (bits) => {
      const levels = [];
      for (let k = 0; k < 1 << bits; ++k)
        levels.push(bits === 5 ? (k << 3) | (k >> 2) : (k << 2) | (k >> 4));
      return Array.from({length: 256}, (_, v) => levels.reduce(
          (best, l) => Math.abs(l - v) < Math.abs(best - v) ? l : best, levels[0]));
    };
    const n5 = nearest(5), n6 = nearest(6);
    let wrong = 0;
    for (let i = 0; i < a.length; i += 4)
      if (b[i] !== n5[a[i]] || b[i + 1] !== n6[a[i + 1]] || b[i + 2] !== n5[a[i + 2]]) ++wrong;
    return wrong;"""


class FramedFormatsTest(PageTest):
    """Opaque 8-bit GIF and BMP input, framed: the page's BMP is the printed
    command's output too."""

    def test_framed_gif_and_bmp_are_the_command_line(self):
        from PIL import Image
        gif = self.path("framed.gif")
        photo = Image.frombytes("RGB", (500, 400),
                                b"".join(photo_row(500, 400, seed=6)(y) for y in range(400)))
        photo.quantize(200).save(gif)
        bmp = self.path("framed.bmp")
        write_bmp(bmp, 400, 300, shapes_indices(400, 300), 8, False, PALETTE)
        for path, placement in ((gif, "contain"), (bmp, "none")):
            with self.subTest(picture=os.path.basename(path)):
                self.place(placement)
                self.assertEqual(self.page.choose("picture", path), "ready",
                                 self.page.element("status").text)
                view = self.page.element("picture-view")
                self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")
                view.send_keys("+", "+", "+", Keys.SHIFT, Keys.ARROW_RIGHT, Keys.ARROW_UP)
                self.assertEqual(self.page.wait_settled(), "ready")
                command = self.page.element("command").text
                self.assertIn("--fit=" + placement + " --zoom=1.33 --position=", command)
                words = shlex.split(command)
                page_bmp, _ = self.page.download("download-bmp")
                native = self.path("native-framed.bmp")
                run("corvane-fit", *words[1:-2], path, native)
                self.assertTrue(page_bmp == read(native), "not the picture of " + command)
                self.page.element("reset-framing").click()


class SvgTest(PageTest):
    """An SVG is drawn by the browser's renderer at the size it is placed at;
    one that refers to anything outside itself is refused."""

    def test_svg_is_drawn_and_framed(self):
        svg = self.path("halves.svg")
        with open(svg, "w") as f:
            f.write('<?xml version="1.0"?>\n<!-- two halves -->\n'
                    '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">'
                    '<rect width="20" height="30" fill="#ff0000"/>'
                    '<rect x="20" width="20" height="30" fill="#0000ff"/></svg>')
        self.assertEqual(self.page.choose("picture", svg), "ready", self.page.element("status").text)
        width, _, rgb = self.page.canvas_rgb("picture-view")
        colour = lambda x, y: tuple(rgb[3 * (y * width + x):3 * (y * width + x) + 3])
        self.assertEqual(colour(200, 300), (255, 0, 0))
        self.assertEqual(colour(600, 300), (0, 0, 255))
        self.assertEqual(colour(397, 10), (255, 0, 0), "drawn at the placed size, not scaled up")
        self.assertEqual(colour(402, 10), (0, 0, 255))
        # Zoomed twice about the middle: the halves' edge stays in the middle.
        view = self.page.element("picture-view")
        self.page.driver.execute_script("document.body.dataset.state = 'test-waiting'")
        view.send_keys("+", "+")
        self.assertEqual(self.page.wait_settled(), "ready")
        self.assertIn("--zoom=1.21", self.page.element("command").text)
        width, _, rgb = self.page.canvas_rgb("picture-view")
        self.assertEqual(colour(397, 300), (255, 0, 0))
        self.assertEqual(colour(402, 300), (0, 0, 255))
        self.assertTrue(self.page.offers("download-bmp"))

    def test_svg_that_reaches_outside_is_refused(self):
        cases = [
            ('<image href="photo.png" width="10" height="10"/>', "photo.png"),
            ('<rect width="10" height="10" style="fill:url(http://example.org/p.svg#a)"/>',
             "http://example.org"),
        ]
        for body, reference in cases:
            with self.subTest(reference=reference):
                svg = self.path("outside.svg")
                with open(svg, "w") as f:
                    f.write('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">' +
                            body + "</svg>")
                svg = shutil.copy(svg, self.path(f"outside-{len(reference)}.svg"))
                self.assertEqual(self.page.choose("picture", svg), "error")
                status = self.page.element("status").text
                self.assertIn("refers to something outside itself", status)
                self.assertIn(reference, status)
        self.assertEqual(self.page.driver.execute_script(
            "return performance.getEntriesByType('resource').length"), 0)


if __name__ == "__main__":
    unittest.main()
