"""The fixture of the tests of meshkit's formats: a scratch folder to work in."""
import pytest


@pytest.fixture
def work(tmp_path, monkeypatch):
    """A scratch folder, the working folder meanwhile."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
