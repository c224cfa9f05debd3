#!/bin/sh
# Builds the Debian package from the built tree and checks it the way a user's system sees it:
# exactly the files it should hold, lintian, the desktop entry and AppStream validators, the
# firmware file type, the maintainer scripts with and without udev, and the programs run from
# the unpacked package and from a prefix that `cmake --install` filled.
#
#   check_package.sh <build dir> <work dir> <version>
#
# The programs and manual pages to expect are those the build ships (dist/programs.txt and
# dist/manpages.txt in the build tree).
set -eu
build=$1
work=$2
version=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# run <log name> <command...>: runs quietly, shows the output when it fails.
run() {
    log="$work/$1.log"
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}

rm -rf "$work"
mkdir -p "$work"
programs=$(cat "$build/dist/programs.txt")
manpages=$(cat "$build/dist/manpages.txt")
arch=$(dpkg --print-architecture)

# The package, from the binaries already built.
run cpack cpack --config "$build/CPackConfig.cmake" -B "$work/out"
deb="$work/out/kxhiddfu_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no package $deb"
case " $manpages " in *" kxhiddfu "*) ;; *) fail "no manual page for kxhiddfu" ;; esac

# Every file it installs, and nothing else (no static libraries or build leftovers).
{
    echo /usr/lib/udev/rules.d/60-kxhiddfu.rules
    echo /usr/share/applications/kxhiddfu.desktop
    echo /usr/share/metainfo/example.kxdevices.kxhiddfu.metainfo.xml
    echo /usr/share/mime/packages/kxhiddfu.xml
    echo /usr/share/icons/hicolor/scalable/apps/kxhiddfu.svg
    for size in 48 64 128 256; do
        echo "/usr/share/icons/hicolor/${size}x${size}/apps/kxhiddfu.png"
    done
    for doc in README.md changelog.gz copyright; do
        echo "/usr/share/doc/kxhiddfu/$doc"
    done
    for program in $programs; do
        echo "/usr/bin/$program"
    done
    for page in $manpages; do
        echo "/usr/share/man/man1/$page.1.gz"
    done
} | sort >"$work/expected"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $NF); print $NF }' | sort >"$work/files"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the expected ones"

# Control data: computed library dependencies, section, maintainer and both maintainer scripts.
dpkg-deb -f "$deb" Depends | grep -q 'libhidapi-hidraw0' || fail "no library dependencies computed"
[ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "section"
dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "maintainer"
run control dpkg-deb -e "$deb" "$work/control"
for script in postinst postrm; do
    [ -x "$work/control/$script" ] || fail "no executable $script"
done

# lintian: no errors; what it still says is shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian reports errors"
}
grep -v 'running with root privileges' "$work/lintian.log" || true

# Unpacked as dpkg would: the validators, the file type, the programs.
root="$work/root"
run unpack dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/kxhiddfu.desktop"
desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || true
[ ! -s "$work/desktop.log" ] || { cat "$work/desktop.log" >&2; fail "desktop-file-validate"; }
run appstream appstreamcli validate --no-net "$root/usr/share/metainfo/example.kxdevices.kxhiddfu.metainfo.xml"
for program in $programs; do
    grep -q "<binary>$program</binary>" "$root/usr/share/metainfo/example.kxdevices.kxhiddfu.metainfo.xml" ||
        fail "metainfo does not provide $program"
done

cp -r "$root/usr/share/mime" "$work/mime"
run mime update-mime-database "$work/mime"
grep -q '^50:application/x-kxhiddfu-dfu:\*\.dfu$' "$work/mime/globs2" || fail "*.dfu is not application/x-kxhiddfu-dfu"
grep -q '^MimeType=application/x-kxhiddfu-dfu;$' "$desktop" || fail "the desktop entry does not open the type"

for program in $programs; do
    out=$("$root/usr/bin/$program" --version 2>&1) || fail "$program --version from the package: $out"
    case "$out" in *"$version"*) ;; *) fail "$program --version from the package: $out" ;; esac
done

# Maintainer scripts: no udev at all (a container), a udev that does not answer, a running one.
mkdir -p "$work/nothing" "$work/udev"
cat >"$work/udev/udevadm" <<'FAKE'
#!/bin/sh
echo "$*" >>"$UDEV_LOG"
[ "$1" != control ] || exit "$UDEV_CONTROL_STATUS"
FAKE
chmod +x "$work/udev/udevadm"
# maintainer <script> <argument> <udev: none|silent|running> <expected udevadm calls, one per line>
maintainer() {
    : >"$work/udev.log"
    case $3 in
    none) path="$work/nothing" status=0 ;;
    silent) path="$work/udev" status=1 ;;
    running) path="$work/udev" status=0 ;;
    esac
    PATH="$path" UDEV_LOG="$work/udev.log" UDEV_CONTROL_STATUS=$status \
        /bin/sh "$work/control/$1" "$2" || fail "$1 $2 with udev $3 failed"
    printf '%s' "$4" | diff -u - "$work/udev.log" >&2 || fail "$1 $2 with udev $3: udevadm calls"
}
reload='control --reload-rules
'
trigger='trigger --subsystem-match=hidraw --subsystem-match=usb --action=change
'
maintainer postinst configure none ''
maintainer postinst configure silent "$reload"
maintainer postinst configure running "$reload$trigger"
maintainer postinst abort-upgrade running ''
maintainer postrm remove none ''
maintainer postrm remove running "$reload$trigger"
maintainer postrm purge silent "$reload"
maintainer postrm upgrade running ''

# An installation under any prefix runs from there and puts nothing outside it.
prefix="$work/prefix"
run install cmake --install "$build" --prefix "$prefix"
outside=$(grep -v "^$prefix/" "$build/install_manifest.txt" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
for program in $programs; do
    "$prefix/bin/$program" --version >/dev/null 2>&1 || fail "$program --version from $prefix"
done
[ -f "$prefix/lib/udev/rules.d/60-kxhiddfu.rules" ] || fail "device rules not under the prefix"

# The simulator's package beside it: its own files, a dependency on the main package of the same
# version and on umockdev (the preload library the linker does not see), lintian, and the program
# from the unpacked package and the prefix, finding its fstat shim relative to itself.
if [ -f "$build/dist/simshim.txt" ]; then
    simdeb="$work/out/kxhiddfu-sim_${version}_${arch}.deb"
    [ -f "$simdeb" ] || fail "no package $simdeb"
    shim=$(cat "$build/dist/simshim.txt")
    printf '%s\n' /usr/bin/kxdfu-sim "/usr/$shim" /usr/share/man/man1/kxdfu-sim.1.gz \
        /usr/share/doc/kxhiddfu-sim/changelog.gz /usr/share/doc/kxhiddfu-sim/copyright | sort >"$work/sim-expected"
    dpkg-deb -c "$simdeb" | awk '$1 !~ /^d/ { sub(/^\./, "", $NF); print $NF }' | sort >"$work/sim-files"
    diff -u "$work/sim-expected" "$work/sim-files" >&2 || fail "the simulator package's files differ"
    depends=$(dpkg-deb -f "$simdeb" Depends)
    for dep in "kxhiddfu (= $version)" umockdev libumockdev0; do
        case "$depends" in *"$dep"*) ;; *) fail "kxhiddfu-sim does not depend on $dep: $depends" ;; esac
    done
    case "$(dpkg-deb -f "$deb" Depends)" in *umockdev*) fail "kxhiddfu depends on umockdev" ;; esac
    lintian --fail-on error --tag-display-limit 0 "$simdeb" >"$work/lintian-sim.log" 2>&1 || {
        cat "$work/lintian-sim.log" >&2
        fail "lintian reports errors for kxhiddfu-sim"
    }
    grep -v 'running with root privileges' "$work/lintian-sim.log" || true
    run unpack-sim dpkg-deb -x "$simdeb" "$root"
    for dir in "$root/usr" "$prefix"; do
        out=$("$dir/bin/kxdfu-sim" --version 2>&1) || fail "kxdfu-sim --version from $dir: $out"
        case "$out" in *"$version"*) ;; *) fail "kxdfu-sim --version from $dir: $out" ;; esac
        out=$("$dir/bin/kxdfu-sim" usb -- sh -c 'echo "preload=$LD_PRELOAD"' 2>&1) || fail "kxdfu-sim usb from $dir: $out"
        case "$out" in *"preload="*"$dir/$shim"*) ;; *) fail "kxdfu-sim usb from $dir does not preload its shim: $out" ;; esac
    done
fi

echo "package $deb checked: programs $(echo $programs), manual pages $(echo $manpages)"
