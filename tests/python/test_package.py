"""The installed package: its version, its constant, its stubs."""

import ast
import importlib.metadata
import re
from pathlib import Path

import kestrafin

CHECKOUT = Path(__file__).resolve().parents[2]


def test_the_version_is_the_projects():
    cmake = (CHECKOUT / "CMakeLists.txt").read_text(encoding="utf-8")
    version = re.search(r"project\(\s*Kestrafin\s+VERSION\s+([0-9.]+)", cmake).group(1)
    assert kestrafin.__version__ == version
    assert importlib.metadata.version("kestrafin") == version


def test_the_first_output_bar_is_the_headers():
    header = (CHECKOUT / "include/kestrafin.h").read_text(encoding="utf-8")
    first = re.search(r"#define KESTRAFIN_FIRST_OUTPUT_BAR (\d+)", header).group(1)
    assert kestrafin.FIRST_OUTPUT_BAR == int(first) == 51


def public(names):
    return {name for name in names if not name.startswith("_")}


def test_the_installed_stubs_name_what_the_module_has():
    package = Path(kestrafin.__file__).parent
    assert (package / "py.typed").exists()
    stubs = ast.parse((package / "__init__.pyi").read_text(encoding="utf-8"))
    top = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    top |= {node.target.id for node in stubs.body if isinstance(node, ast.AnnAssign)}
    assert top == set(kestrafin.__all__)
    for name in ("Stream", "Streams"):
        stubbed = next(node for node in stubs.body if getattr(node, "name", None) == name)
        members = {node.name for node in stubbed.body if isinstance(node, ast.FunctionDef)}
        members |= {node.target.id for node in stubbed.body if isinstance(node, ast.AnnAssign)}
        assert public(members) == public(dir(getattr(kestrafin, name))), name
