"""python3 -m vxpng.view PATH...: the same as vxpng-view."""

import sys

from .cli import main

sys.exit(main())
