"""`taurus form` on the device, with no code of ours: Taurus's own form command
is run as a user runs it, offscreen (QT_QPA_PLATFORM=offscreen), against the
server and the simulator. Once it shows the device, the test takes the form's
picture with grab(), checks that it is not blank and that the state and the
wavelength it shows are the device's, and sets a wavelength through the
form's own write widget, as a user does by typing it and pressing Enter.

With ZARNEX_PANEL_PICTURE set, the picture is also written there (how
docs/tango-panel.png was made)."""

from __future__ import annotations

import os
import time
import unittest

import tango

from tango_support import DEVICE, Bench, builtin_table, conversion_library, wait_idle

ATTRIBUTES = ["State", "Wavelength", "Position", "PositionReached", "HomingActive", "Identifier"]
TO_POSITION, TO_WAVELENGTH = conversion_library()


class Panel(unittest.TestCase):
    def test_taurus_form_shows_and_moves_the_device(self) -> None:
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        bench = Bench()
        try:
            sim = bench.simulator("--instant", "--speed", "100000")
            server = bench.server(sim, RefreshPeriod=500)
            device = server.proxy()
            device.write_attribute("Wavelength", 532.0)
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            # Taurus in file-database mode: tango-nodb:// (a #dbase=no inside
            # a Taurus model loses the no-database flag).
            models = [f"tango-nodb://127.0.0.1:{server.port}/{DEVICE}/{name}" for name in ATTRIBUTES]
            seen = self.run_taurus_form(models, device, os.path.join(bench.folder, "panel.png"))
            self.assertEqual(seen["state"], "ON")
            red, green, blue = seen["led pixel"]
            self.assertGreater(green, 2 * max(red, blue), seen)
            self.assertEqual(seen["wavelength"], f"{device.Wavelength:6.1f}".strip())
            self.assertEqual(seen["wavelength"], "532.0")
            # What the form's write widget sent moved the device.
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            self.assertEqual(device.Position, TO_POSITION(600.0, builtin_table()))
            self.assertEqual(device.Wavelength, 600.0)
        finally:
            bench.close()

    def run_taurus_form(self, models, device: tango.DeviceProxy, picture: str) -> dict:
        """Runs `taurus form MODELS`; answers what its value labels showed for
        the state and the wavelength once both were shown."""
        from taurus.cli.cli import register_subcommands, taurus_cmd
        from PyQt5 import QtTest
        from taurus.external.qt import Qt
        from taurus.qt.qtgui.application import TaurusApplication
        from taurus.qt.qtgui.display import TaurusLabel, TaurusLed
        from taurus.qt.qtgui.input import TaurusValueLineEdit
        from taurus.qt.qtgui.panel import TaurusForm

        seen: dict = {}
        test = self

        def shown(form, attribute: str) -> str:
            # The value's own label (not its name's or its unit's, whose
            # models end in a fragment).
            for label in form.findChildren(TaurusLabel):
                name = (label.getModelName() or "").lower()
                if name.endswith("/" + attribute) and label.text() and "-----" not in label.text():
                    return label.text().strip()
            return ""

        def state_led(form):
            leds = [led for led in form.findChildren(TaurusLed)
                    if (led.getModelName() or "").lower().endswith("/state")]
            return leds[0] if leds else None

        def shown_state(form) -> str:
            # The form shows a state as a LED in the state's colour, Taurus's
            # own colour for it: green is ON, blue MOVING, red FAULT.
            led = state_led(form)
            if led is None or led.getModelValueObj() is None:
                return ""
            return {"green": "ON", "blue": "MOVING", "red": "FAULT", "yellow": "INIT"}.get(led.ledColor, led.ledColor)

        def exec_and_look(app) -> int:
            # In place of the form's endless loop: the loop runs until the
            # form shows the device's state and wavelength, then the picture
            # is taken and a wavelength written as a user would.
            forms = [w for w in app.topLevelWidgets() if isinstance(w, TaurusForm)]
            test.assertEqual(len(forms), 1)
            form = forms[0]
            form.resize(600, 330)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not (shown_state(form) and shown(form, "wavelength")):
                app.processEvents(Qt.QEventLoop.AllEvents, 100)
                time.sleep(0.05)
            for _ in range(20):  # let the rest of the rows fill in
                app.processEvents(Qt.QEventLoop.AllEvents, 50)
                time.sleep(0.05)
            seen["state"] = shown_state(form)
            seen["wavelength"] = shown(form, "wavelength")
            image = form.grab().toImage()
            # And the picture shows it so: the LED's middle is green there.
            led = state_led(form)
            middle = led.mapTo(form, led.rect().center())
            colour = Qt.QColor(image.pixel(middle.x(), middle.y()))
            seen["led pixel"] = (colour.red(), colour.green(), colour.blue())
            test.assertTrue(form.grab().save(picture, "PNG"))
            if os.environ.get("ZARNEX_PANEL_PICTURE"):
                form.grab().save(os.environ["ZARNEX_PANEL_PICTURE"], "PNG")
            seen["colours"] = len({image.pixel(x, y) for x in range(0, image.width(), 3)
                                   for y in range(0, image.height(), 3)})
            seen["size"] = (image.width(), image.height())
            # The wavelength's write widget: type 600 and press Enter.
            editors = [e for e in form.findChildren(TaurusValueLineEdit)
                       if (e.getModelName() or "").lower().split("#")[0].endswith("/wavelength")]
            test.assertEqual(len(editors), 1)
            editors[0].setFocus()
            editors[0].selectAll()
            QtTest.QTest.keyClicks(editors[0], "600")
            QtTest.QTest.keyClick(editors[0], Qt.Qt.Key_Return)
            deadline = time.monotonic() + 10
            while device.state() != tango.DevState.MOVING and time.monotonic() < deadline:
                app.processEvents(Qt.QEventLoop.AllEvents, 50)
            return 0

        register_subcommands()
        original = TaurusApplication.exec_
        TaurusApplication.exec_ = exec_and_look
        try:
            taurus_cmd(["form", *models], standalone_mode=False)
        except SystemExit as ended:
            self.assertIn(ended.code, (0, None))
        finally:
            TaurusApplication.exec_ = original
        # Not blank: a form of that size, in more than a handful of colours
        # (text, frames, the state's colour).
        self.assertGreater(seen["size"][0], 200)
        self.assertGreater(seen["size"][1], 100)
        self.assertGreater(seen["colours"], 8, seen)
        print(f"\npanel: {seen}", flush=True)
        return seen


if __name__ == "__main__":
    unittest.main()
