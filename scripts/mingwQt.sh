#!/usr/bin/env bash
# Builds Qt 6 for 64-bit Windows (MinGW-w64, POSIX thread model), static and
# release, with only the modules the programs need (Core, Gui, Widgets,
# Network, and Test for the tests later), from Debian's own source package
# qt6-base of the same version as Debian's Qt host tools (moc, rcc, uic of
# qt6-base-dev-tools), which the cross build uses.
#
#   bash scripts/mingwQt.sh
#
# The result goes to a cache outside the clone:
#   ${ZRN_CACHE_DIR:-/var/cache/zornflash}/qt-<version>-<recipe>/
# where <recipe> is a hash of everything that makes it: the Debian version
# of the source, the compiler, the configure options, the patches in
# scripts/mingwQt/, the toolchain file and this script. A cache that is there
# is used as it is; a changed recipe builds a new one beside it. Qt is built
# in a temporary folder and moved into place only when all of it has
# installed, so a failed or interrupted build leaves no cache behind.
#
# Progress goes to standard error; the last line on standard output is the
# Qt prefix (for CMAKE_PREFIX_PATH / ZRN_QT_PREFIX).
set -euo pipefail
cd "$(dirname "$0")/.."
repo="$(pwd)"
say() { echo "mingwQt.sh: $*" >&2; }

cacheRoot="${ZRN_CACHE_DIR:-/var/cache/zornflash}"
toolchain="$repo/cmake/toolchains/mingw-w64-x86_64-posix.cmake"
compiler=x86_64-w64-mingw32-g++-posix
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)"
shopt -s nullglob
patches=("$repo"/scripts/mingwQt/*.patch)
shopt -u nullglob

for tool in "$compiler" dpkg-source apt-get cmake ninja; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        say "$tool is missing (scripts/install-deps.sh --tests installs it)"
        exit 1
    fi
done
# The cross build runs Debian's host tools, and Qt wants them of its own
# version: the source is taken at the version of qt6-base-dev-tools.
debVersion="$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null || true)"
if [ -z "$debVersion" ]; then
    say "qt6-base-dev-tools is not installed (scripts/install-deps.sh installs it)"
    exit 1
fi
version="${debVersion%%[+~-]*}"

# Static and release; the plugins and modules the programs do not use left
# out. Direct2D is left out too (its paint engine is not needed, and MinGW's
# headers lack parts of it); the Windows plugin then needs
# windows-plugin-without-direct2d.patch. Debian's +dfsg source has no
# src/3rdparty/wintab, which the tablet support of the Windows plugin needs.
configureOptions=(
    -release -static
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-direct2d -no-feature-tabletevent
    -no-icu -no-openssl -no-zstd -no-glib
    -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre
    -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-feature-vulkan -no-feature-androiddeployqt
)

recipe="$(
    {
        echo "qt6-base $debVersion"
        "$compiler" --version | head -n 1
        printf '%s\n' "${configureOptions[@]}"
        for p in "${patches[@]}"; do
            echo "patch $(basename "$p")"
            cat "$p"
        done
        cat "$toolchain" "$0"
    } | sha256sum | cut -c1-16
)"
prefix="$cacheRoot/qt-$version-$recipe"

if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    say "Qt $version for Windows (recipe $recipe) is in the cache"
    echo "$prefix"
    exit 0
fi

if ! mkdir -p "$cacheRoot" 2>/dev/null || [ ! -w "$cacheRoot" ]; then
    say "cannot write to $cacheRoot: run as root, or name another folder in ZRN_CACHE_DIR"
    exit 1
fi
# One build of a recipe at a time; a second caller waits and then finds it.
exec 9>"$cacheRoot/.qt-$version-$recipe.lock"
flock 9
if [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
    say "Qt $version for Windows (recipe $recipe) is in the cache"
    echo "$prefix"
    exit 0
fi

work="$(mktemp -d "$cacheRoot/.build-qt-$version-$recipe.XXXXXX")"
log="$work/build.log"
finish() {
    status=$?
    if [ "$status" -ne 0 ] && [ -f "$log" ]; then
        kept="${TMPDIR:-/tmp}/zornflash-qt-$version-$recipe.log"
        cp "$log" "$kept" 2>/dev/null || true
        tail -n 40 "$log" >&2 || true
        say "FAIL: the build of Qt failed; its log is in $kept, no cache was made"
    fi
    rm -rf "$work"
}
trap finish EXIT
say "building Qt $version for Windows (recipe $recipe) in $work; log in $log"
started=$SECONDS

# --- The source: apt-get source with a source list of our own ------------
# One deb-src line for each Debian suite of this release that the system's
# own apt sources name, in a list of our own with its own package lists and
# cache: the system's apt configuration and state stay as they are. apt
# checks the signature of the suite's Release file and the files' hashes
# against its signed Sources index.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
aptDir="$work/apt"
mkdir -p "$aptDir/lists/partial" "$aptDir/cache/archives/partial" "$work/download"
{
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: one line for each URI and suite of a "deb" stanza.
        awk '
            function flush(   n, m, i, j, u, s, opt) {
                if (types ~ /(^|[[:space:]])deb([[:space:]]|$)/ && enabled != "no") {
                    opt = signedBy != "" ? "[signed-by=" signedBy "] " : ""
                    n = split(uris, u, /[[:space:]]+/)
                    m = split(suites, s, /[[:space:]]+/)
                    for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                        if (u[i] != "" && s[j] != "")
                            print "deb-src " opt u[i] " " s[j] " " components
                }
                types = uris = suites = components = signedBy = enabled = ""
            }
            /^#/ { next }
            /^[[:space:]]*$/ { flush(); next }
            {
                key = tolower($1); sub(/:$/, "", key)
                value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "components") components = value
                else if (key == "signed-by") signedBy = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }
        ' "$f"
    done
} | awk -v codename="$codename" '$0 ~ ("[[:space:]]" codename "(-[a-z]+)?[[:space:]]") && !seen[$0]++' \
    >"$aptDir/sources.list"
if [ ! -s "$aptDir/sources.list" ]; then
    say "no Debian suite '$codename' in the system's apt sources to take qt6-base's source from"
    exit 1
fi
say "source from: $(tr '\n' ';' <"$aptDir/sources.list")"
aptOptions=(
    -o Dir::Etc::sourcelist="$aptDir/sources.list" -o Dir::Etc::sourceparts=-
    -o Dir::State::Lists="$aptDir/lists" -o Dir::Cache="$aptDir/cache"
)
# apt downloads as its own user where there is one.
if id _apt >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
    chown -R _apt "$aptDir/lists" "$work/download"
fi
apt-get "${aptOptions[@]}" -q update >>"$log" 2>&1
(cd "$work/download" && apt-get "${aptOptions[@]}" -q source --download-only "qt6-base=$debVersion") >>"$log" 2>&1
dsc="$(ls "$work"/download/qt6-base_*.dsc)"

# The files once more against the .dsc's SHA-256 sums, then unpacked by
# dpkg-source, which checks them as well (strong checksums required) and
# applies Debian's own patches of the package (debian/patches/series).
(
    cd "$work/download"
    awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1 "  " $3 }' "$dsc" >sha256sums
    [ -s sha256sums ] && sha256sum --quiet --strict -c sha256sums
) >>"$log" 2>&1
say "source qt6-base $debVersion fetched; SHA-256 sums match its .dsc"
dpkg-source --require-strong-checksums -x "$dsc" "$work/qtbase" >>"$log" 2>&1
for p in "${patches[@]}"; do
    patch -d "$work/qtbase" -p1 --forward --batch <"$p" >>"$log" 2>&1
done
say "Debian's patches and ours (${#patches[@]}) applied"

# --- Configure, build, install into a staging folder ----------------------
# The prefix is the cache's final path (Qt writes it into a few files); the
# install goes to a staging folder below $work and is moved there at the end.
mkdir -p "$work/build"
(
    cd "$work/build"
    "$work/qtbase/configure" -prefix "$prefix" -qt-host-path /usr "${configureOptions[@]}" -- \
        -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake"
) >>"$log" 2>&1
say "configured ($((SECONDS - started)) s); building with $(nproc) jobs"
cmake --build "$work/build" --parallel "$(nproc)" >>"$log" 2>&1
DESTDIR="$work/stage" cmake --install "$work/build" >>"$log" 2>&1
staged="$work/stage$prefix"
[ -f "$staged/lib/cmake/Qt6/Qt6Config.cmake" ] || { say "the install has no lib/cmake/Qt6"; exit 1; }
# What a program linked with this Qt must carry and offer: Qt's licences,
# the notices of the third-party code inside Qt (from its qt_attribution.json
# files), and the exact source it was built from (Debian's source package,
# our patches, this script and the toolchain file) for the users' right to
# change Qt and link the programs with it again.
mkdir -p "$staged/share/licenses/qtbase" "$staged/source"
cp -r "$work/qtbase/LICENSES" "$staged/share/licenses/qtbase/"
python3 - "$work/qtbase" "$staged/share/licenses/qtbase/ThirdPartyNotices.txt" <<'PY' >>"$log" 2>&1
import json, pathlib, sys
root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
parts = []
for path in sorted(root.glob("src/**/qt_attribution.json")):
    entries = json.loads(path.read_text(encoding="utf-8"), strict=False)
    for entry in entries if isinstance(entries, list) else [entries]:
        text = [f"== {entry.get('Name', entry.get('Id', path.parent.name))}"
                f" ({path.parent.relative_to(root)})",
                f"License: {entry.get('License', '')}"]
        copyright = entry.get("Copyright", "")
        text.append("Copyright: " + ("\n  ".join(copyright) if isinstance(copyright, list) else copyright))
        files = entry.get("LicenseFiles") or ([entry["LicenseFile"]] if entry.get("LicenseFile") else [])
        for name in files:
            licence = path.parent / name
            if licence.is_file():
                text += ["", licence.read_text(encoding="utf-8", errors="replace").rstrip()]
        parts.append("\n".join(text))
out.write_text("\n\n".join(parts) + "\n", encoding="utf-8")
PY
cp "$work"/download/qt6-base_* "$staged/source/"
cp "${patches[@]}" "$0" "$toolchain" "$staged/source/"
{
    echo "Qt $version for Windows (x86_64-w64-mingw32, POSIX threads), static, release"
    echo "source: Debian qt6-base $debVersion"
    echo "compiler: $("$compiler" --version | head -n 1)"
    echo "configure: ${configureOptions[*]}"
    echo "patches: $(for p in "${patches[@]}"; do basename "$p"; done | tr '\n' ' ')"
    echo "built in $((SECONDS - started)) s with $(nproc) jobs"
} >"$staged/zornflash-recipe.txt"
cp "$log" "$staged/zornflash-build.log"
mv "$staged" "$prefix"
say "Qt $version for Windows built in $((SECONDS - started)) s: $prefix"
echo "$prefix"
