"""The examples in the docstrings run and give what they show."""

import doctest

import pytest

import korvane._estimator
import korvane._functions
import korvane.distributed


@pytest.mark.parametrize("module", [korvane._estimator, korvane._functions,
                                    korvane.distributed])
def test_docstring_examples(module):
    result = doctest.testmod(module, optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
