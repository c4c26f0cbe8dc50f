#!/bin/bash
# The release package: sets up, builds, and makes dist/Service1C-<version>.zip
# with both programs, the administrator's guide and the license. The version
# comes from the build's generated version.h, that is from the one place it
# lives (project(... VERSION ...) in the root CMakeLists.txt), so the zip's name
# always matches the programs' version information.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"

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

# Symbols are of no use to an administrator; stripping keeps the resources
# (version information, manifest, message table).
for exe in service/Service.exe settings/Configurator.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$build/$exe"
done
cp "$root/docs/guide.md" "$stage/guide.md"
cp "$root/LICENSE" "$stage/LICENSE.txt"

zip_file="$root/dist/$name.zip"
rm -f "$zip_file"
(cd "$build/package" && zip -q -X -r "$zip_file" "$name")
echo "Package: $zip_file"
unzip -l "$zip_file"

# Each release is tagged v<version>; the tag is the lead's to make, not ours.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1 &&
  ! git -C "$root" rev-parse -q --verify "refs/tags/v$version" >/dev/null; then
  echo "No release tag v$version yet; once this commit is the release: git tag v$version"
fi
