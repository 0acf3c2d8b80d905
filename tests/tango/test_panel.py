"""`taurus form` on the device, with no code of ours: Taurus's own form command
is run as a user runs it, offscreen (QT_QPA_PLATFORM=offscreen), against the
server and the simulator. Once it shows the device, the test takes the form's
picture with grab() and checks that it is not blank and that what it shows
is the device's: the state's LED, the wavelength, the reason in the Status
row; and the set points in the write fields, which must be where the motor
is. On an ON device it sets a wavelength through the form's own write
widget, as a user does by typing it and pressing Enter; on a device in
FAULT it shows the reason.

The Status row's model names the value's fragment, Status#rvalue: Taurus
5.0 (Debian 12) shows a model ending in /Status with a label coloured by the
device's state, which fails (KeyError: '1') and drops the row; the value's
own label shows the text.

With ZARNEX_PANEL_PICTURES set to a folder, the pictures are also written
there as tango-panel.png and tango-panel-fault.png (how docs/ got them)."""

from __future__ import annotations

import os
import shutil
import tempfile
import time
import unittest
from typing import Callable, Dict, List, Optional

import tango

from tango_support import DEVICE, Bench, builtin_table, conversion_library, wait_idle, wait_until

ATTRIBUTES = ["State", "Status#rvalue", "Wavelength", "Position", "PositionReached", "HomingActive", "Identifier"]
TO_POSITION, TO_WAVELENGTH = conversion_library()
FORM_SIZE = (1060, 340)
# Wide enough for a FAULT's reason at the form's font: Taurus shows a text
# that does not fit as "..." (its whole text in the tooltip, and in a window
# of its own when "..." is clicked).
FAULT_FORM_SIZE = (1720, 340)


class Panel(unittest.TestCase):
    def setUp(self) -> None:
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        self.bench = Bench()

    def tearDown(self) -> None:
        self.bench.close()

    def models(self, port: int) -> List[str]:
        # Taurus in file-database mode: tango-nodb:// (a #dbase=no inside a
        # Taurus model loses the no-database flag).
        return [f"tango-nodb://127.0.0.1:{port}/{DEVICE}/{name}" for name in ATTRIBUTES]

    def test_taurus_form_shows_and_moves_the_device(self) -> None:
        sim = self.bench.simulator("--instant", "--speed", "100000")
        server = self.bench.server(sim, RefreshPeriod=500)
        device = server.proxy()
        device.write_attribute("Wavelength", 532.0)
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        target = TO_POSITION(532.0, builtin_table())
        # Restarted, so that the set points are the server's own, not the
        # ones the write above left.
        server.stop()
        server.start()
        device = server.proxy()
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())

        def type_600(form, app) -> None:
            # The wavelength's write widget: type 600 and press Enter.
            editor = write_field(form, "wavelength")
            editor.setFocus()
            editor.selectAll()
            from PyQt5 import QtTest
            from taurus.external.qt import Qt
            QtTest.QTest.keyClicks(editor, "600")
            QtTest.QTest.keyClick(editor, Qt.Qt.Key_Return)
            deadline = time.monotonic() + 10
            while device.state() != tango.DevState.MOVING and time.monotonic() < deadline:
                app.processEvents(Qt.QEventLoop.AllEvents, 50)

        status = device.status()
        seen = self.run_taurus_form(self.models(server.port), "tango-panel.png", type_600)
        self.assertEqual(seen["state"], "ON")
        red, green, blue = seen["led pixel"]
        self.assertGreater(green, 2 * max(red, blue), seen)
        self.assertEqual(seen["wavelength"], "532.0")
        self.assertEqual(seen["status"], status)
        self.assertIn("ON", seen["status"])
        # The set points a panel shows are where the motor is: nobody reads
        # 0 as a target, and Apply on an untouched form moves nothing.
        self.assertEqual(seen["wavelength set point"], "532.0")
        self.assertEqual(seen["position set point"], str(target))
        # What the form's write widget sent moved the device.
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        self.assertEqual(device.Position, TO_POSITION(600.0, builtin_table()))
        self.assertEqual(device.Wavelength, 600.0)

    def test_taurus_form_shows_why_the_device_is_in_fault(self) -> None:
        # The line is gone (the simulator ended, as an adapter unplugged):
        # the device is in FAULT, and the form says why. A short path, as
        # /dev/ttyUSB0 is, so that the reason fits the row.
        short = tempfile.mkdtemp(prefix="zp.")
        self.addCleanup(shutil.rmtree, short, True)
        sim = self.bench.simulator("--instant", link=os.path.join(short, "tty"))
        server = self.bench.server(sim, RefreshPeriod=500)
        device = server.proxy()
        sim.stop()
        wait_until(lambda: device.state() == tango.DevState.FAULT, 30, "FAULT once the line is gone")
        seen = self.run_taurus_form(self.models(server.port), "tango-panel-fault.png", size=FAULT_FORM_SIZE)
        self.assertEqual(seen["state"], "FAULT")
        red, green, blue = seen["led pixel"]
        self.assertGreater(red, 2 * max(green, blue), seen)
        self.assertEqual(seen["status"], device.status())
        self.assertIn("the line is gone", seen["status"])
        self.assertIn(sim.link, seen["status"])

    def run_taurus_form(self, models: List[str], picture: str, act: Optional[Callable[[object, object], None]] = None,
                        size=FORM_SIZE) -> Dict[str, object]:
        """Runs `taurus form MODELS`; answers what it showed once the state,
        the wavelength and the status were there (the LED's colour at its
        middle in the picture, the texts of the value labels and of the set
        points' write fields); then `act(form, app)`, if given."""
        from taurus.cli.cli import register_subcommands, taurus_cmd
        from taurus.external.qt import Qt
        from taurus.qt.qtgui.application import TaurusApplication
        from taurus.qt.qtgui.panel import TaurusForm

        seen: Dict[str, object] = {}
        test = self

        def exec_and_look(app) -> int:
            # In place of the form's endless loop: the loop runs until the
            # form shows the device, then the picture is taken and `act` run.
            forms = [w for w in app.topLevelWidgets() if isinstance(w, TaurusForm)]
            test.assertEqual(len(forms), 1)
            form = forms[0]
            form.resize(*size)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and not (shown_state(form) and shown(form, "status")):
                app.processEvents(Qt.QEventLoop.AllEvents, 100)
                time.sleep(0.05)
            for _ in range(20):  # let the rest of the rows fill in
                app.processEvents(Qt.QEventLoop.AllEvents, 50)
                time.sleep(0.05)
            seen["state"] = shown_state(form)
            seen["wavelength"] = shown(form, "wavelength")
            seen["status"] = shown(form, "status")
            for name in ("wavelength", "position"):
                editor = write_field(form, name)
                seen[f"{name} set point"] = editor.text().strip() if editor is not None else None
            image = form.grab().toImage()
            led = state_led(form)
            middle = led.mapTo(form, led.rect().center())
            colour = Qt.QColor(image.pixel(middle.x(), middle.y()))
            seen["led pixel"] = (colour.red(), colour.green(), colour.blue())
            test.assertTrue(form.grab().save(os.path.join(test.bench.folder, picture), "PNG"))
            if os.environ.get("ZARNEX_PANEL_PICTURES"):
                form.grab().save(os.path.join(os.environ["ZARNEX_PANEL_PICTURES"], picture), "PNG")
            seen["colours"] = len({image.pixel(x, y) for x in range(0, image.width(), 3)
                                   for y in range(0, image.height(), 3)})
            seen["size"] = (image.width(), image.height())
            if act is not None:
                act(form, app)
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


def model_of(widget) -> str:
    """A widget's attribute, lower case, with no fragment."""
    return (widget.getModelName() or "").lower().split("#")[0]


def shown(form, attribute: str) -> str:
    """The text of the value's own label (not its name's or its unit's, whose
    models end in other fragments)."""
    from taurus.qt.qtgui.display import TaurusLabel
    for label in form.findChildren(TaurusLabel):
        fragment = (label.getModelName() or "").lower().partition("#")[2]
        if model_of(label).endswith("/" + attribute) and fragment in ("", "rvalue", "rvalue.magnitude") and \
                label.text() and "-----" not in label.text():
            return label.text().strip()
    return ""


def state_led(form):
    from taurus.qt.qtgui.display import TaurusLed
    leds = [led for led in form.findChildren(TaurusLed) if model_of(led).endswith("/state")]
    return leds[0] if leds else None


def shown_state(form) -> str:
    # The form shows a state as a LED in the state's colour, Taurus's own
    # colour for it: green is ON, blue MOVING, red FAULT.
    led = state_led(form)
    if led is None or led.getModelValueObj() is None:
        return ""
    return {"green": "ON", "blue": "MOVING", "red": "FAULT", "yellow": "INIT"}.get(led.ledColor, led.ledColor)


def write_field(form, attribute: str):
    from taurus.qt.qtgui.input import TaurusValueLineEdit
    editors = [e for e in form.findChildren(TaurusValueLineEdit) if model_of(e).endswith("/" + attribute)]
    return editors[0] if len(editors) == 1 else None


if __name__ == "__main__":
    unittest.main()
