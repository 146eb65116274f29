# SPDX-FileCopyrightText: The Stavrek developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Where this tree comes from, for the scripts that source this from the project's root:
# a git checkout, or a release tarball, in which git archive has written the commit's id
# and time below (export-subst in .gitattributes).
release_commit='$Format:%H$'
release_time='$Format:%ct$'

# Whether the root is the top of a git checkout (not a tarball unpacked inside another
# repository, whose files git does not know).
in_git() {
  local top
  top=$(git rev-parse --show-toplevel 2>/dev/null) && [ "$top" = "$(pwd -P)" ]
}

# The commit and its time, from git or from the tarball; fails where neither knows.
tree_commit() {
  if in_git; then git rev-parse HEAD; elif [[ $release_commit =~ ^[0-9a-f]{40}$ ]]; then
    echo "$release_commit"; else return 1; fi
}
tree_time() {
  if in_git; then git log -1 --format=%ct; elif [[ $release_time =~ ^[0-9]+$ ]]; then
    echo "$release_time"; else return 1; fi
}
