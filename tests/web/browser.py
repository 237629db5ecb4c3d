# SPDX-License-Identifier: MIT
"""Debian's headless Chromium through chromedriver, with the page loaded from
file://."""
import base64
import os
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.environ.get("CORVANE_PAGE", os.path.join(ROOT, "build-web", "corvane.html"))
WAIT_SECONDS = 120
# The states of <body data-state> in which the page waits for the user.
SETTLED = ("ready", "warning", "error")


class Page:
    """One browser with the page open."""

    def __init__(self, width=1280, height=720):
        self.profile = tempfile.mkdtemp(prefix="corvane-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--user-data-dir=" + self.profile,
                    f"--window-size={width},{height}"):
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_script_timeout(WAIT_SECONDS)
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        self.driver.get("file://" + PAGE)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def state(self):
        return self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-state")

    def choose(self, input_id, path):
        """Chooses a file and waits for the page to settle: 'ready', 'warning'
        (a result to download, with something to read first) or 'error'."""
        self.driver.execute_script("document.body.dataset.state = 'test-waiting'")
        self.element(input_id).send_keys(path)
        return self.wait_settled()

    def wait_settled(self):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            state = self.state()
            if state in SETTLED:
                return state
            time.sleep(0.05)
        raise AssertionError("the page did not settle; status: " + self.element("status").text)

    def offers(self, button_id):
        """Whether the download button offers a file (else it says why not)."""
        return self.element(button_id).get_attribute("aria-disabled") != "true"

    def download(self, button_id, press=None):
        """The bytes that the button's download gives, and its file name. With
        `press` (a key), the button is focused and the key pressed."""
        button = self.element(button_id)
        assert self.offers(button_id), f"#{button_id} offers nothing"
        folder = tempfile.mkdtemp(prefix="corvane-download-")
        try:
            self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                        {"behavior": "allow", "downloadPath": folder})
            if press:
                self.driver.execute_script("arguments[0].focus()", button)
                button.send_keys(press)
            else:
                button.click()
            deadline = time.monotonic() + WAIT_SECONDS
            # Chromium puts an empty file under the final name at once and
            # writes into NAME.crdownload, renamed over it when complete. The
            # page offers no empty file.
            while time.monotonic() < deadline:
                names = os.listdir(folder)
                if (len(names) == 1 and not names[0].endswith(".crdownload") and
                        os.path.getsize(os.path.join(folder, names[0])) > 0):
                    with open(os.path.join(folder, names[0]), "rb") as f:
                        return f.read(), names[0]
                time.sleep(0.05)
            raise AssertionError(f"#{button_id}: no download arrived")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def canvas_rgb(self, canvas_id):
        """(width, height, RGB bytes) of a canvas."""
        width, height, data = self.driver.execute_script("""
            const c = document.getElementById(arguments[0]);
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let s = '';
            for (let i = 0; i < d.length; i += 0x8000) {
              s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
            }
            return [c.width, c.height, btoa(s)];""", canvas_id)
        rgba = base64.b64decode(data)
        rgb = bytearray(len(rgba) // 4 * 3)
        rgb[0::3] = rgba[0::4]
        rgb[1::3] = rgba[1::4]
        rgb[2::3] = rgba[2::4]
        return width, height, bytes(rgb)

    def console_errors(self):
        return [e["message"] for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
