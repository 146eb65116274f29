# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

"""Ends a test that cannot run where it is: as skipped, with status 77 (CTest's
SKIP_RETURN_CODE) and a line saying why, or as failed where STAVREK_REQUIRE_ALL_TESTS is
set, as tools/dev test sets it, so that the test command never leaves a test out."""

import os
import sys

SKIPPED = 77


def skip_test(reason):
    if os.environ.get("STAVREK_REQUIRE_ALL_TESTS"):
        print("FAIL: %s (STAVREK_REQUIRE_ALL_TESTS is set, so this test may not skip)" % reason,
              file=sys.stderr)
        sys.exit(1)
    print("SKIP: " + reason, file=sys.stderr)
    sys.exit(SKIPPED)
