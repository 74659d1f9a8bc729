"""Builds korvane's extension module, korvane._core, from python/src/ and
the C++ library of the R package.

The library's headers live once, in the repository's inst/include/. A
build from the repository compiles against them there; an sdist carries a
copy of them (include/, written into the sdist's tree, never into the
repository), from which a build of the sdist compiles. The version is the
R package's (the DESCRIPTION file at the top of the repository; an sdist
carries it in its PKG-INFO).
"""

import os
import re
import shutil
import sys

try:
    from pybind11.setup_helpers import Pybind11Extension, build_ext
except ImportError:
    sys.exit(f"korvane: the build needs pybind11, which {sys.executable} does not have. "
             "With --no-build-isolation, pip builds with the interpreter's own packages: on "
             "Debian, make the environment from Debian's interpreter, which sees the packages "
             "apt installs (python3-pybind11 and the others tools/setup-python.sh lists):\n"
             "    /usr/bin/python3 -m venv --system-site-packages env\n"
             "    env/bin/pip install --no-build-isolation ./python")
from setuptools import setup
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
REPO_INCLUDE = os.path.join(REPO, "inst", "include")
SDIST_INCLUDE = "include"


def include_dir():
    """The folder that holds korvane/*.h: the repository's, or an sdist's
    copy."""
    for folder in (REPO_INCLUDE, os.path.join(HERE, SDIST_INCLUDE)):
        if os.path.isfile(os.path.join(folder, "korvane", "pipeline.h")):
            return folder
    raise RuntimeError("korvane's C++ headers are missing: build from the repository "
                       "(python/ beside inst/include/) or from an sdist that carries them")


def library_headers():
    """The headers the extension is compiled from, so that a change of any
    of them builds it again: python/src/ and every folder of the library."""
    found = [os.path.join("src", f) for f in os.listdir(os.path.join(HERE, "src"))
             if f.endswith(".h")]
    for folder, _, names in os.walk(os.path.join(include_dir(), "korvane")):
        found += sorted(os.path.join(folder, f) for f in names if f.endswith(".h"))
    return found


def version():
    """The R package's version: from ../DESCRIPTION, or an sdist's PKG-INFO."""
    for path, key in ((os.path.join(REPO, "DESCRIPTION"), "Version"),
                      (os.path.join(HERE, "PKG-INFO"), "Version")):
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                found = re.search(rf"^{key}:\s*(\S+)", f.read(), re.MULTILINE)
            if found:
                return found.group(1)
    raise RuntimeError("korvane's version is unknown: no DESCRIPTION nor PKG-INFO")


class sdist_with_headers(sdist):
    """An sdist that carries the library's headers in include/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        source = include_dir()
        shutil.copytree(os.path.join(source, "korvane"),
                        os.path.join(base_dir, SDIST_INCLUDE, "korvane"))


extension = Pybind11Extension(
    "korvane._core",
    sources=["src/core.cpp"],
    depends=library_headers(),
    include_dirs=[include_dir()],
    cxx_std=14,
    define_macros=[("NDEBUG", None)],
    extra_compile_args=["-O2", "-pthread"],
    extra_link_args=["-pthread"],
)

setup(
    version=version(),
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext, "sdist": sdist_with_headers},
    zip_safe=False,
)
