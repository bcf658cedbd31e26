"""The README's Python example runs as it stands."""

import re
from pathlib import Path

CHECKOUT = Path(__file__).resolve().parents[2]


def test_the_readme_example_runs(monkeypatch, capsys):
    readme = (CHECKOUT / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## From Python") :]
    example = re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)
    monkeypatch.chdir(CHECKOUT)  # it reads examples/sample.csv
    exec(compile(example, "README.md", "exec"), {})
    printed = capsys.readouterr().out
    assert "SYM" in printed and "NaN" not in printed
