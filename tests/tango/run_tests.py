"""Runs the unittest names given (as `python3 -m unittest -v NAME...` does)
and ends the process at once with the result: PyTango 9.3's event threads can
crash the interpreter as it finalizes while an event still arrives, which
would turn a passed test into a failed one."""

import os
import sys
import unittest

if __name__ == "__main__":
    program = unittest.main(module=None, argv=["run_tests.py", "-v", *sys.argv[1:]], exit=False)
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0 if program.result.wasSuccessful() else 1)
