#!/bin/bash
# The release package: sets up, builds, and makes dist/Service1C-<version>.zip
# (both programs, the administrator's guide, the license and a sample
# Service.ini), the installer package dist/Service1C-<version>.msi with the
# same files, and dist/SHA256SUMS for the two. The version
# comes from the build's generated version.h, that is from the one place it
# lives (project(... VERSION ...) in the root CMakeLists.txt), so the packages' names
# always match the programs' version information.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

# The commit this package is made from, noted before the build: a release is
# tagged on it, and only when the tree held nothing else.
commit=""
dirty=""
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  commit="$(git -C "$root" rev-parse HEAD)"
  dirty="$(git -C "$root" status --porcelain)"
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

version="$(sed -n 's/^#define SERVICE1C_VERSION_TEXT "\(.*\)"$/\1/p' "$build/generated/version.h")"
if [ -z "$version" ]; then
  echo "package: no version in $build/generated/version.h" >&2
  exit 1
fi

name="Service1C-$version"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage" "$root/dist"
"$root/scripts/stage.sh" "$build" "$stage"

zip_file="$root/dist/$name.zip"
rm -f "$zip_file"
(cd "$build/package" && zip -q -X -r "$zip_file" "$name")
echo "Package: $zip_file"
unzip -l "$zip_file"

msi_file="$root/dist/$name.msi"
"$root/scripts/msi.sh" "$stage" "$version" "$msi_file" "$build/installer/PackageActions.dll"
echo "Package: $msi_file"

# Checksums of what this run made, in the form `sha256sum -c` reads.
(cd "$root/dist" && sha256sum "$name.zip" "$name.msi" >SHA256SUMS)
echo "Checksums: $root/dist/SHA256SUMS"
cat "$root/dist/SHA256SUMS"

# Each release is tagged v<version> on the commit it was packaged from.
if [ -z "$commit" ]; then
  echo "Not a git checkout: no release tag to make"
elif [ -n "$dirty" ]; then
  echo "WARNING: the tree has changes that are not committed; this package is no release:" >&2
  echo "$dirty" | sed 's/^/  /' >&2
  echo "Commit them and package again before tagging." >&2
elif existing="$(git -C "$root" rev-parse -q --verify "refs/tags/v$version^{commit}")"; then
  [ "$existing" = "$commit" ] || echo "WARNING: v$version already tags $existing, not this commit $commit" >&2
else
  echo "No release tag v$version yet; once this package is the release: git tag v$version $commit"
fi
