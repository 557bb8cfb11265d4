#!/usr/bin/env bash
# package.sh [CMAKE CONFIGURE OPTIONS...]: builds the plug-in in Release in
# a clean build folder (build-release/) and writes the release into dist/:
#
#   dist/morvix-relay-VERSION-win32.zip         unpacks to the one folder
#                                               morvix-relay-VERSION-win32/
#                                               holding in_morvix.dll,
#                                               morvix-play.exe and
#                                               README.txt
#   dist/morvix-relay-VERSION-win32.zip.sha256  its SHA-256 checksum
#
# VERSION is the CMake project's version.  README.txt is the user's part
# of README.md as plain text (see readme-to-text.awk).  On Debian the DLL
# and the command-line player are cross-built with MinGW-w64, after installing what is missing; in Git
# Bash on Windows the native CMake build is used, for Visual Studio 32-bit
# unless configure options are given (for example -G "MinGW Makefiles").
# Only bash, awk and CMake are used, so the same script runs on both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-release"
dist="$root/dist"

case "$(uname -s)" in
MINGW* | MSYS* | CYGWIN*)
    configure=(-A Win32)
    if [ $# -gt 0 ]; then
        configure=("$@")
    fi
    ;;
*)
    bash "$root/scripts/install-packages.sh"
    configure=(-G Ninja "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-i686.cmake" "$@")
    ;;
esac

# Only the plug-in and the command-line player are built: the tests need
# not be configured for them.
rm -rf "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${configure[@]}" >/dev/null
cmake --build "$build" --config Release --target in_morvix morvix_play

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -z "$version" ]; then
    echo "package.sh: no project version in $build/CMakeCache.txt" >&2
    exit 1
fi
name="morvix-relay-$version-win32"

# The folder the zip unpacks to, assembled in the build folder.
stage="$build/stage"
mkdir -p "$stage/$name"
cp "$build/bin/in_morvix.dll" "$build/bin/morvix-play.exe" "$stage/$name/"
awk -v keep='^(Installing|Reading the log|What your plug-in sees|Building|The two commands|The command-line player)|[Ll]og ?[Ff]ile' \
    -f "$root/scripts/readme-to-text.awk" "$root/README.md" >"$stage/$name/README.txt"

mkdir -p "$dist"
rm -f "$dist/$name.zip" "$dist/$name.zip.sha256"
(cd "$stage" && cmake -E tar cf "$dist/$name.zip" --format=zip "$name")
# "HASH  NAME", as sha256sum writes it, so that `sha256sum -c` checks it.
(cd "$dist" && cmake -E sha256sum "$name.zip" >"$name.zip.sha256")

echo "Release $version:"
(cd "$dist" && cmake -E tar tf "$name.zip" && ls -l "$name.zip" "$name.zip.sha256" && cat "$name.zip.sha256")
