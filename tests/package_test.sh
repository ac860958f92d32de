#!/usr/bin/env bash
# Packaging test: makes and uses what people are handed or what test farms
# build, next to the Linux build made by the README's test command (build/):
# - cmake --install into a scratch prefix gives bin/vard, which answers uci,
#   and the README as its documentation;
# - the Debian package, from a portable build (build-package/): its fields,
#   its files, unpacked with dpkg-deb -x (nothing is installed on the
#   machine) an engine that answers uci and whose bench count is the build's;
#   a build for the build machine's processor is refused;
# - the executables of both packages use no instruction beyond the x86-64
#   baseline (no AVX, no BMI1 or BMI2, no LZCNT, no SSSE3 or SSE4) except the
#   population count, which only the evaluation build chosen at run time on
#   processors that have it uses;
# - the Windows zip, from the mingw-w64 cross build (build-windows/, which
#   tests/windows_smoke.sh makes and checks), holds vard.exe and the README,
#   and that vard.exe runs under wine;
# - `make -j EXE=<dir>/vard-x CXX=<compiler>` in a clean clone of HEAD, as a
#   test farm runs it, with cmake and ctest absent from PATH, for g++,
#   clang++ and g++-11 where they are installed: no warning, and an engine
#   whose bench prints the CMake build's count in well under a minute, one
#   process, and whose d command names the commit; `make NATIVE=0` gives an
#   engine without instructions beyond the x86-64 baseline, as the packages.
#
# usage: tests/package_test.sh [path/to/linux/vard]
# Installs what it needs from Debian when it is missing (dpkg-dev and file for
# the package's dependencies, binutils for objdump, git, make, clang and g++-11
# for the makefile's builds, and the cross
# compiler and wine, see tests/wine_env.sh). JOBS sets the compile jobs (8).
set -euo pipefail
cd "$(dirname "$0")/.."

LINUX_VARD=${1:-build/vard}
JOBS=${JOBS:-8}
if [ ! -x "$LINUX_VARD" ]; then
    echo "package test: no Linux build at $LINUX_VARD (run the README's test command first)" >&2
    exit 1
fi

began=$(date +%s)
need=()
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v file >/dev/null 2>&1 || need+=(file)
command -v objdump >/dev/null 2>&1 || need+=(binutils)
command -v git >/dev/null 2>&1 || need+=(git)
command -v make >/dev/null 2>&1 || need+=(make)
# The compilers the makefile is tried with besides g++: clang++ and the oldest
# g++ it is for.
command -v clang++ >/dev/null 2>&1 || need+=(clang)
command -v g++-11 >/dev/null 2>&1 || need+=(g++-11)
# shellcheck source=tests/wine_env.sh
source tests/wine_env.sh
install_windows_tools "${need[@]}"
echo "package test: install of [$windows_tools_installed] took $(($(date +%s) - began)) s"

work=$(mktemp -d)
cleanup() {
    stop_wine
    rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() {
    echo "FAIL  $*"
    status=1
}
# Runs a step with its output kept in a log, shown when the step fails.
quietly() {
    if ! "$@" >"$work/step.log" 2>&1; then
        cat "$work/step.log"
        echo "package test: failed: $*" >&2
        exit 1
    fi
}
# The identification of an engine: the id name line, when it also ends its
# answer to uci with uciok.
identify() {
    local out
    out=$(printf 'uci\nquit\n' | "$@" 2>&1 | tr -d '\r')
    printf '%s\n' "$out" | grep -q '^uciok$' && printf '%s\n' "$out" | sed -n 's/^id name //p'
}
# The node count and the time of a command-line bench: "<nodes> <ms>".
bench_of() {
    "$@" bench 2>&1 | tr -d '\r' |
        awk -F' *: *' '/^Nodes searched/ { n = $2 } /^Total time/ { t = $2 } END { print n, t }'
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$(dirname "$LINUX_VARD")/CMakeCache.txt")
name="Vard $version x64"
read -r build_nodes build_ms < <(bench_of "$LINUX_VARD")
if [ -z "$version" ] || [ "$(identify "$LINUX_VARD")" != "$name" ] || [ -z "$build_nodes" ]; then
    echo "package test: the build at $LINUX_VARD gives no version, name '$name' or bench count" >&2
    exit 1
fi
echo "package test: version $version, bench $build_nodes nodes ($build_ms ms) from $LINUX_VARD"

# cmake --install of the build into a scratch prefix.
started=$(date +%s)
quietly cmake --install "$(dirname "$LINUX_VARD")" --prefix "$work/prefix"
installed=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
if [ "$installed" != "./bin/vard ./share/doc/vard/README.md " ]; then
    fail "cmake --install: files $installed"
elif ! cmp -s README.md "$work/prefix/share/doc/vard/README.md"; then
    fail "cmake --install: the installed README differs from README.md"
elif [ "$(identify "$work/prefix/bin/vard")" != "$name" ]; then
    fail "cmake --install: $work/prefix/bin/vard does not identify as $name"
else
    echo "ok    cmake --install: bin/vard answers uci as $name, share/doc/vard/README.md" \
        "($(($(date +%s) - started)) s)"
fi

# Instructions beyond the x86-64 baseline in an executable, as "mnemonic
# (count)" words: every VEX or EVEX instruction (their mnemonics start with
# v; the only others that do are two system instructions no compiler
# writes), the BMI1, BMI2, LZCNT and MOVBE ones, the SSSE3, SSE4.1 and SSE4.2
# ones, and any ymm, zmm or mask register. tzcnt is allowed: it is the
# encoding of rep bsf, which the compiler writes for a bit scan of a nonzero
# word since both give the same answer on every x86-64 processor (an old
# one ignores the prefix). Objdump shows a prefix (lock, rep, cs, data16,
# ...) as a word of its own, so the word after it is looked at too.
beyond_baseline() {
    objdump -d --no-show-raw-insn "$1" | awk -F'\t' '
        NF >= 2 {
            n = split($2, w, " ")
            m = w[1]
            if (m ~ /^(lock|rep|repz|repnz|repe|repne|cs|ds|es|ss|fs|gs|data16|data32|addr32|notrack|bnd|rex.*)$/ && n > 1) m = w[2]
            if (m ~ /^v/ ||
                m ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|movbe|adcx|adox)$/ ||
                m ~ /^(pshufb|palignr|phadd[swd]+|phsub[swd]+|pabs[bwd]|pmaddubsw|pmulhrsw|psign[bwd])$/ ||
                m ~ /^(pmin(sb|sd|uw|ud)|pmax(sb|sd|uw|ud)|pmulld|pmuldq|ptest|pblend.*|blendv?p[sd]|pinsr[bdq]|pextr[bdq]|pmov[sz]x.*)$/ ||
                m ~ /^(pcmpeqq|pcmpgtq|packusdw|round[ps][sd]|dpp[sd]|insertps|extractps|mpsadbw|phminposuw|movntdqa|crc32.*|pcmp[ei]str[im])$/ ||
                $2 ~ /%(ymm|zmm|k[0-7])/)
                count[m]++
        }
        END { for (m in count) printf "%s(%d) ", m, count[m] }'
}
# The functions of an executable with symbols that hold a popcnt
# instruction, as "name(count)" words, and how many of them lie outside the
# population-count build of the evaluation (namespace eval_hw).
popcnt_functions() {
    objdump -d -C --no-show-raw-insn "$1" | awk -F'\t' '
        /^[0-9a-f]+ <.*>:$/ { fn = substr($0, index($0, "<") + 1); sub(/>:$/, "", fn) }
        NF >= 2 && $2 ~ /^popcnt/ { count[fn]++ }
        END {
            for (f in count) { functions++; if (f !~ /^[^(]*eval_hw::/) outside++ }
            printf "%d %d\n", functions, outside
        }'
}
# An executable's code, for comparing a stripped copy with its build.
code_of() { objcopy -O binary --only-section=.text "$1" "$2"; }

# The check itself must see such instructions where they are: a build for a
# processor that has AVX2 or BMI2 uses them.
native=$(sed -n 's/^VARD_NATIVE:BOOL=//p' "$(dirname "$LINUX_VARD")/CMakeCache.txt")
if [ "$native" = ON ] && grep -qw 'avx2\|bmi2' /proc/cpuinfo; then
    seen=$(beyond_baseline "$LINUX_VARD")
    if [ -z "$seen" ]; then
        fail "objdump check: finds nothing in the build for this processor ($LINUX_VARD)"
    else
        echo "ok    objdump check finds in the build for this processor: $(printf '%s' "$seen" | cut -c1-100)..."
    fi
else
    echo "skip  objdump check against the build for this processor: none here, or no AVX2 or BMI2"
fi

# The Debian package from a portable build.
started=$(date +%s)
quietly cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DVARD_NATIVE=OFF -DVARD_TESTS=OFF
quietly cmake --build build-package -j "$JOBS"
built=$(date +%s)
rm -f build-package/vard_*.deb
quietly cmake --build build-package --target package
deb=build-package/vard_${version}_amd64.deb
echo "package test: portable build took $((built - started)) s, the package $(($(date +%s) - built)) s"
if [ ! -f "$deb" ]; then
    fail "deb: no $deb, only: $(ls build-package/*.deb 2>/dev/null | tr '\n' ' ')"
else
    info=$(dpkg-deb -I "$deb")
    field() { printf '%s\n' "$info" | sed -n "s/^ $1: //p"; }
    depends=$(field Depends)
    contents=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $1, $NF }' | tr '\n' ' ')
    dpkg-deb -x "$deb" "$work/deb"
    read -r deb_nodes deb_ms < <(bench_of "$work/deb/usr/bin/vard")
    if [ "$(field Package)" != vard ] || [ "$(field Version)" != "$version" ] ||
        [ "$(field Architecture)" != amd64 ] || [ -z "$(field Maintainer)" ] ||
        [ -z "$(field Description)" ] || [ "$(field Section)" != games ]; then
        fail "deb: fields"
        printf '%s\n' "$info"
    elif ! printf '%s\n' "$depends" | grep -q '^libc6 (>= [0-9.]*)'; then
        fail "deb: dependencies not computed from the executable: '$depends'"
    elif [ "$contents" != "-rwxr-xr-x ./usr/bin/vard -rw-r--r-- ./usr/share/doc/vard/README.md " ]; then
        fail "deb: files $contents"
    elif [ "$(identify "$work/deb/usr/bin/vard")" != "$name" ]; then
        fail "deb: usr/bin/vard does not identify as $name"
    elif [ "$deb_nodes" != "$build_nodes" ]; then
        fail "deb: bench $deb_nodes nodes, the build's $build_nodes"
    else
        echo "ok    $deb: $(field Package) $(field Version) $(field Architecture)," \
            "Depends: $depends; Maintainer: $(field Maintainer); usr/bin/vard answers uci as" \
            "$name, bench $deb_nodes nodes as the build ($deb_ms ms)"
    fi

    seen=$(beyond_baseline "$work/deb/usr/bin/vard")
    code_of "$work/deb/usr/bin/vard" "$work/deb.text"
    code_of build-package/vard "$work/build.text"
    read -r functions outside < <(popcnt_functions build-package/vard)
    if [ -n "$seen" ]; then
        fail "deb: instructions beyond the x86-64 baseline: $seen"
    elif ! cmp -s "$work/deb.text" "$work/build.text"; then
        fail "deb: the packaged code differs from build-package/vard"
    elif [ "$functions" -eq 0 ] || [ "$outside" -ne 0 ]; then
        fail "deb: popcnt in $functions functions, $outside of them outside eval_hw"
    else
        echo "ok    deb: objdump finds no instruction beyond the x86-64 baseline; popcnt only in" \
            "the $functions eval_hw functions chosen at run time"
    fi
fi

# cpack refuses a build for the build machine's processor (only configured:
# the refusal comes before anything is built or installed).
quietly cmake -S . -B "$work/native" -DCMAKE_BUILD_TYPE=Release -DVARD_NATIVE=ON -DVARD_TESTS=OFF
if refusal=$(cpack --config "$work/native/CPackConfig.cmake" -B "$work/native" 2>&1); then
    fail "deb: cpack made a package of a VARD_NATIVE=ON build"
elif ! printf '%s\n' "$refusal" | grep -q 'VARD_NATIVE=ON'; then
    fail "deb: cpack failed on a VARD_NATIVE=ON build without saying why: $refusal"
else
    echo "ok    cpack refuses a VARD_NATIVE=ON build"
fi

# The Windows zip from the cross build.
started=$(date +%s)
quietly cmake --no-warn-unused-cli -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DVARD_TESTS=OFF
quietly cmake --build build-windows -j "$JOBS"
rm -f build-windows/vard-*.zip
quietly cmake --build build-windows --target package
zip=build-windows/vard-${version}-windows-x64.zip
top=vard-${version}-windows-x64
echo "package test: cross build and zip took $(($(date +%s) - started)) s"
if [ ! -f "$zip" ]; then
    fail "zip: no $zip, only: $(ls build-windows/*.zip 2>/dev/null | tr '\n' ' ')"
else
    listed=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
    mkdir "$work/zip"
    (cd "$work/zip" && cmake -E tar xf "$OLDPWD/$zip")
    exe="$work/zip/$top/vard.exe"
    seen=$(beyond_baseline "$exe")
    read -r functions outside < <(popcnt_functions build-windows/vard.exe)
    if [ "$listed" != "$top/README.md $top/vard.exe " ]; then
        fail "zip: files $listed"
    elif ! cmp -s README.md "$work/zip/$top/README.md"; then
        fail "zip: the README differs from README.md"
    elif [ -n "$seen" ]; then
        fail "zip: instructions beyond the x86-64 baseline in vard.exe: $seen"
    elif [ "$functions" -eq 0 ] || [ "$outside" -ne 0 ]; then
        fail "zip: popcnt in $functions functions of build-windows/vard.exe, $outside outside eval_hw"
    else
        started=$(date +%s)
        start_wine "$work" "$exe"
        lin=$("$LINUX_VARD" bench 6 </dev/null 2>&1 | sed -n 's/^Nodes searched *: //p')
        win=$(wine "$exe" bench 6 </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^Nodes searched *: //p')
        if [ "$(identify wine "$exe")" != "$name" ]; then
            fail "zip: vard.exe under wine does not identify as $name"
        elif [ -z "$win" ] || [ "$win" != "$lin" ]; then
            fail "zip: bench 6 under wine $win nodes, Linux $lin"
        else
            echo "ok    $zip: $listed; vard.exe without instructions beyond the baseline, under" \
                "wine answers uci as $name, bench 6 $win nodes as on Linux ($(($(date +%s) - started)) s with wine's set-up)"
        fi
    fi
fi

# The makefile's build in a clean clone, as a test farm builds a commit, with
# cmake, ctest and cpack absent from PATH: every folder of PATH that holds
# one of them is replaced by a folder of links to everything else in it.
# The clone has what is committed; changes not yet committed are not in it.
path_without_cmake() {
    local dir out="" n=0 f dirs
    IFS=: read -ra dirs <<<"$PATH"
    for dir in "${dirs[@]}"; do
        if [ -e "$dir/cmake" ] || [ -e "$dir/ctest" ] || [ -e "$dir/cpack" ]; then
            n=$((n + 1))
            mkdir -p "$work/path$n"
            for f in "$dir"/*; do
                case ${f##*/} in cmake | ctest | cpack) ;; *) ln -s "$f" "$work/path$n/" ;; esac
            done
            dir="$work/path$n"
        fi
        out+="${out:+:}$dir"
    done
    printf '%s\n' "$out"
}
farm_path=$(path_without_cmake)
head=$(git rev-parse HEAD)
[ -n "$(git status --porcelain --untracked-files=no)" ] &&
    echo "note  uncommitted changes are not in the clones of $head"
# One build: <clone> <compiler> <executable> [make variables...]; on success
# the bench's "<nodes> <ms>" in $farm_bench and the seconds it took in $made.
farm_build() {
    local clone=$1 cxx=$2 exe=$3 out started
    shift 3
    started=$(date +%s)
    [ -d "$clone" ] || git clone -q "$PWD" "$clone"
    if [ "$(git -C "$clone" rev-parse HEAD)" != "$head" ]; then
        fail "make with $cxx: the clone is not at HEAD $head"
        return 1
    fi
    if ! PATH=$farm_path make -C "$clone" -j "$JOBS" EXE="$exe" CXX="$cxx" CC=gcc \
        EVALFILE=none.nnue "$@" >"$work/make.log" 2>&1; then
        fail "make EXE=$exe CXX=$cxx $* failed: $(tail -5 "$work/make.log")"
        return 1
    elif grep -qi 'warning' "$work/make.log"; then
        fail "make with $cxx $* warns: $(grep -i -m3 'warning' "$work/make.log")"
        return 1
    elif [ ! -x "$exe" ]; then
        fail "make EXE=$exe CXX=$cxx made no executable there"
        return 1
    fi
    made=$(($(date +%s) - started))
    read -r farm_bench < <(bench_of "$exe")
    out=$(printf 'd\nquit\n' | "$exe" 2>&1 | sed -n 's/^Build: //p')
    if [ "${farm_bench% *}" != "$build_nodes" ]; then
        fail "make with $cxx $*: bench ${farm_bench% *} nodes, the CMake build's $build_nodes"
        return 1
    elif [ "${farm_bench#* }" -ge 60000 ]; then
        fail "make with $cxx $*: bench took ${farm_bench#* } ms, a minute or more"
        return 1
    elif [ "${out%% *}" != "$(git rev-parse --short HEAD)" ]; then
        fail "make with $cxx $*: the engine names the build '$out', not commit $(git rev-parse --short HEAD)"
        return 1
    fi
}
if PATH=$farm_path command -v cmake >/dev/null || PATH=$farm_path command -v ctest >/dev/null; then
    fail "make: cmake or ctest is still on the PATH made without them"
fi
# g++-11 is the oldest g++ the makefile is for; it is tried where it is installed.
for cxx in g++ clang++ g++-11; do
    if ! command -v "$cxx" >/dev/null; then
        echo "skip  make -j EXE=<dir>/vard-x CXX=$cxx in a clean clone: no $cxx here"
        continue
    fi
    cxx_version=$("$cxx" --version | head -1)
    if farm_build "$work/clone-$cxx" "$cxx" "$work/farm/vard-$cxx"; then
        echo "ok    make -j EXE=<dir>/vard-$cxx CXX=$cxx ($cxx_version) in a clean clone without" \
            "cmake on PATH ($made s): no warning, bench ${farm_bench% *} nodes as the CMake" \
            "build in ${farm_bench#* } ms, names commit $(git rev-parse --short HEAD)"
    fi
done
# The portable build: no instruction beyond the x86-64 baseline outside the
# evaluation's population-count build.
if farm_build "$work/clone-g++" g++ "$work/farm/vard-portable" NATIVE=0; then
    seen=$(beyond_baseline "$work/farm/vard-portable")
    read -r functions outside < <(popcnt_functions "$work/farm/vard-portable")
    if [ -n "$seen" ]; then
        fail "make NATIVE=0: instructions beyond the x86-64 baseline: $seen"
    elif [ "$functions" -eq 0 ] || [ "$outside" -ne 0 ]; then
        fail "make NATIVE=0: popcnt in $functions functions, $outside of them outside eval_hw"
    else
        echo "ok    make NATIVE=0 with g++ ($made s): bench ${farm_bench% *} nodes, no instruction" \
            "beyond the x86-64 baseline, popcnt only in the $functions eval_hw functions"
    fi
fi

echo "package test: $([ $status -eq 0 ] && echo passed || echo FAILED) in $(($(date +%s) - began)) s"
exit $status
