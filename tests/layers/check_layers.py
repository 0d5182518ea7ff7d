#!/usr/bin/python3
"""Each folder of src/ includes only the layers below it (docs/design.md,
"Layers"): prints every include that reaches up or across, and fails if any
does."""
import pathlib
import re
import sys

BASE = ("base/",)
SEAMS = BASE + ("platform/*",)  # the seam headers: platform/NAME.h, no deeper
SHARED = SEAMS + ("platform/linux/", "imaging/")
CORE = SEAMS + ("protocol/", "apps/", "capture/", "accessibility/", "input/", "watch/")

# Folder (or file) of src/, most specific first, and what it may include.
RULES = [
    ("platform/sim/sim_main.cpp", None),  # the simulated desktop's composer
    ("desktop/", None),                   # the Linux desktop's composer
    ("main.cpp", ("desktop/linux_helper_module.h",)),
    ("base/", BASE),
    ("imaging/", BASE + ("imaging/",)),
    ("platform/linux/", SEAMS + ("platform/linux/",)),
    ("platform/x11/", SHARED + ("platform/x11/",)),
    ("platform/atspi/", SHARED + ("platform/atspi/",)),
    ("platform/gnome/", SHARED + ("platform/gnome/",)),
    ("platform/sim/", SEAMS + ("platform/sim/",)),
    ("platform/", SEAMS),
    ("", CORE),
]


def reaches(include: str, allowed_prefixes) -> bool:
    for prefix in allowed_prefixes:
        if prefix == "platform/*":
            if include.startswith("platform/") and "/" not in include[len("platform/"):]:
                return True
        elif include.startswith(prefix):
            return True
    return False


def allowed(source: str):
    for prefix, includes in RULES:
        if source.startswith(prefix):
            return includes
    raise AssertionError(source)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    wrong = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        source = path.relative_to(src).as_posix()
        includes = allowed(source)
        if includes is None:
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = re.match(r'#include "([^"]+)"', line)
            if match and not reaches(match.group(1), includes):
                wrong.append(f"src/{source}:{number}: includes {match.group(1)}")
    print("\n".join(wrong) or "every include reaches only below")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
